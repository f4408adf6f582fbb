# llama.cpp's Jinja engine, built from the cached llama.cpp source as third-party code: none
# of our warning flags, its headers seen as system headers by our code. It needs common's
# JSON wrapper (over the vendored nlohmann json) and its UTF-8 helpers, and ggml's assertions.
#
# The engine recurses without a limit while it parses and renders, has no bound on the work a
# template makes it do, and some of its filters take work that grows with the square of their
# text. Our copies of its parser, runtime, string type and values check the stack
# (template_stack.h) at each recursion point, count the work (template_budget.h) at each
# statement executed, each string appended and each list value moved, bind our one-pass string
# filters (template_filters.h) in place of the engine's, and strip a string's leading empty parts
# at once, so that such a template fails or ends in time instead of overflowing the stack or
# running without end. They also mark the template's own text (its literals and the text between
# its tags, template_literal.h) and keep that mark, byte by byte, through every operation that
# copies bytes into a string (marked_text.h), where the engine's own lose it. The copies and the
# review that stops the configure when the engine has changed where it matters are
# jinja_copy.cmake's.
set(llama_common ${KARVELO_LLAMA_SOURCE_DIR}/common)
include(${CMAKE_CURRENT_LIST_DIR}/jinja_copy.cmake)
file(GLOB jinja_sources ${llama_common}/jinja/*.h ${llama_common}/jinja/*.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${jinja_sources}
             ${CMAKE_CURRENT_LIST_DIR}/jinja_copy.cmake)
jinja_copy(${llama_common}/jinja ${CMAKE_CURRENT_BINARY_DIR}/jinja)

add_library(karvelo_jinja STATIC
  ${llama_common}/jinja/caps.cpp
  ${llama_common}/jinja/lexer.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/jinja/parser.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/jinja/runtime.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/jinja/string.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/jinja/value.cpp
  ${llama_common}/json.cpp
  ${llama_common}/unicode.cpp
  marked_text.cpp
  template_filters.cpp
  template_text.cpp
)
add_library(karvelo::jinja ALIAS karvelo_jinja)
target_compile_features(karvelo_jinja PUBLIC cxx_std_17)
# Our filters inside the engine's library are our code: our warnings.
set_source_files_properties(marked_text.cpp template_filters.cpp template_text.cpp
                            PROPERTIES COMPILE_OPTIONS "${KARVELO_WARNINGS}")
target_include_directories(karvelo_jinja SYSTEM PUBLIC ${llama_common})
target_include_directories(karvelo_jinja SYSTEM PRIVATE ${KARVELO_LLAMA_SOURCE_DIR}/vendor)
# The copies find the engine's own headers ("lexer.h") and ours ("llama/template_stack.h").
target_include_directories(karvelo_jinja PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(karvelo_jinja PRIVATE -iquote ${llama_common}/jinja)
target_link_libraries(karvelo_jinja PUBLIC llama::ggml-base)
set_target_properties(karvelo_jinja PROPERTIES POSITION_INDEPENDENT_CODE ON)
