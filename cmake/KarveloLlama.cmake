# Imports the llama.cpp shared libraries that scripts/setup-llama.sh built into its cache, and
# copies them beside our executables so that RPATH $ORIGIN finds them.
#
# KARVELO_LLAMA_DIR is that cache folder: src/ holds the llama.cpp source, install/ the build.

# The folder changes with the compiler, the flags and the processor: the one in the
# environment (which the set-up exports) replaces the cached one on every configure.
set(KARVELO_LLAMA_DIR "$ENV{KARVELO_LLAMA_DIR}" CACHE PATH "Folder printed by scripts/setup-llama.sh")
if(NOT "$ENV{KARVELO_LLAMA_DIR}" STREQUAL "" AND NOT "$ENV{KARVELO_LLAMA_DIR}" STREQUAL KARVELO_LLAMA_DIR)
  message(STATUS "llama.cpp build: $ENV{KARVELO_LLAMA_DIR} (was ${KARVELO_LLAMA_DIR})")
  set(KARVELO_LLAMA_DIR "$ENV{KARVELO_LLAMA_DIR}" CACHE PATH "Folder printed by scripts/setup-llama.sh" FORCE)
endif()
if(NOT KARVELO_LLAMA_DIR OR NOT EXISTS "${KARVELO_LLAMA_DIR}/install/include/llama.h")
  message(FATAL_ERROR "KARVELO_LLAMA_DIR must name the folder printed by scripts/setup-llama.sh")
endif()

set(KARVELO_LLAMA_SOURCE_DIR "${KARVELO_LLAMA_DIR}/src")
set(_llama_lib "${KARVELO_LLAMA_DIR}/install/lib")
set(_llama_include "${KARVELO_LLAMA_DIR}/install/include")

set(KARVELO_LLAMA_RUNTIME_FILES "")
foreach(lib ggml-base ggml-cpu ggml llama)
  add_library(llama::${lib} SHARED IMPORTED GLOBAL)
  set_target_properties(llama::${lib} PROPERTIES
    IMPORTED_LOCATION "${_llama_lib}/lib${lib}.so"
    INTERFACE_INCLUDE_DIRECTORIES "${_llama_include}")
  file(GLOB _files "${_llama_lib}/lib${lib}.so*")
  list(APPEND KARVELO_LLAMA_RUNTIME_FILES ${_files})
endforeach()
set_property(TARGET llama::ggml APPEND PROPERTY INTERFACE_LINK_LIBRARIES llama::ggml-base llama::ggml-cpu)
set_property(TARGET llama::llama APPEND PROPERTY INTERFACE_LINK_LIBRARIES llama::ggml)

# The shared objects (with their version symlinks) beside the executables.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
file(COPY ${KARVELO_LLAMA_RUNTIME_FILES} DESTINATION ${CMAKE_BINARY_DIR}/bin FOLLOW_SYMLINK_CHAIN)
