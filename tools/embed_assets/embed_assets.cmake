# karvelo_embed_assets(): the build rule over the embedder of tools/embed_assets. Included by the
# layers that embed a folder (they are configured before tools/, which defines the embedder's
# target; the rule names it and CMake resolves it when it generates the build).
include_guard(GLOBAL)

# karvelo_embed_assets(<target> DIR <folder> NAMESPACE <ns> FUNCTION <name> [DEPENDS <files>])
# defines the static library <target> with `const karvelo::shell::AssetTable& <ns>::<name>()`.
# The folder is embedded again whenever a file in it is changed, added or removed (the
# embedder's depfile names every file and folder it read). A rule that writes the folder names
# its output (a stamp) in DEPENDS, so that the same build embeds what it wrote, and its target
# must be added as a dependency of <target> (add_dependencies).
function(karvelo_embed_assets target)
  cmake_parse_arguments(E "" "DIR;NAMESPACE;FUNCTION" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND karvelo-embed-assets --dir ${E_DIR} --out ${out} --depfile ${out}.d
            --namespace ${E_NAMESPACE} --function ${E_FUNCTION}
    DEPENDS karvelo-embed-assets ${E_DEPENDS}
    DEPFILE ${out}.d
    COMMENT "Embedding the files of ${E_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  karvelo_target_defaults(${target})
endfunction()
