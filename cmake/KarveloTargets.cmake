# Helpers that give every target of ours the same language level, warnings and sanitizers.
# Third-party code is built elsewhere and never sees these flags.

# GCC 12 reports -Wrestrict falsely on `"literal" + std::string` at -O2 and above (GCC bug
# 105329); the warning finds nothing else in our code, so it stays off.
set(KARVELO_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KARVELO_WARNINGS -Wno-restrict)
endif()
# Without the check of dynamic types: our executables' copies of the standard library's inline
# functions stand in for JavaScriptCore's own (the dynamic linker binds the library to the
# executable's), and the check then fails on the library's objects, whose types it does not
# know, and stops the process.
set(KARVELO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)

set(KARVELO_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)

function(karvelo_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE ${KARVELO_WARNINGS})
  if(KARVELO_SANITIZE)
    target_compile_options(${target} PRIVATE ${KARVELO_SANITIZER_FLAGS})
    target_link_options(${target} PUBLIC ${KARVELO_SANITIZER_FLAGS})
  elseif(KARVELO_TSAN)
    target_compile_options(${target} PRIVATE ${KARVELO_TSAN_FLAGS})
    target_link_options(${target} PUBLIC ${KARVELO_TSAN_FLAGS})
  endif()
endfunction()

# karvelo_add_library(<name> SOURCES...) defines karvelo_<name> with the alias karvelo::<name>
# (a layer, or a folder of one: net_http for src/net/http/); its headers are included from src/
# as "<layer>/<folder>/<file>.h".
function(karvelo_add_library layer)
  add_library(karvelo_${layer} STATIC ${ARGN})
  add_library(karvelo::${layer} ALIAS karvelo_${layer})
  target_include_directories(karvelo_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  karvelo_target_defaults(karvelo_${layer})
endfunction()

function(karvelo_add_executable name)
  add_executable(${name} ${ARGN})
  karvelo_target_defaults(${name})
endfunction()

# karvelo_add_test(<name> SOURCES... LIBS <targets>... LABELS <labels>...) builds one
# GoogleTest binary and registers it with CTest as a single test named <name>. Label every
# test whose code runs on more than one thread "threads".
function(karvelo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  karvelo_add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The code under test keeps the build's optimisation; the tests' own sources need none of
  # -O3's time to compile. GCC's flow analysis at -O1 reports moved-from std::variant members
  # as maybe uninitialized, which they are not.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # The ThreadSanitizer build builds (and runs) exactly the tests labelled "threads".
  if("threads" IN_LIST T_LABELS)
    if(NOT TARGET karvelo_threads_tests)
      add_custom_target(karvelo_threads_tests)
    endif()
    add_dependencies(karvelo_threads_tests ${name})
  endif()
endfunction()
