# karvelo_embed_assets(): the build rule over the embedder of tools/embed_assets. Included by the
# layers that embed a folder (they are configured before tools/, which defines the embedder's
# target; the rule names it and CMake resolves it when it generates the build).
include_guard(GLOBAL)

# karvelo_embed_assets(<target> DIR <folder> NAMESPACE <ns> FUNCTION <name>) defines the static
# library <target> with `const karvelo::shell::AssetTable& <ns>::<name>()`. The folder is
# embedded again whenever a file in it is changed, added or removed (the embedder's depfile names
# every file and folder it read); a target that writes the folder must be added as a dependency
# of <target> (add_dependencies), which orders the embedding after it.
function(karvelo_embed_assets target)
  cmake_parse_arguments(E "" "DIR;NAMESPACE;FUNCTION" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND karvelo-embed-assets --dir ${E_DIR} --out ${out} --depfile ${out}.d
            --namespace ${E_NAMESPACE} --function ${E_FUNCTION}
    DEPENDS karvelo-embed-assets
    DEPFILE ${out}.d
    COMMENT "Embedding the files of ${E_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  karvelo_target_defaults(${target})
endfunction()
