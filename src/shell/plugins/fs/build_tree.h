// Where a program that runs from a CMake build tree came from: the build tree (the folder
// holding CMakeCache.txt), the checkout it was configured from (the folder holding the root
// CMakeLists.txt) and the set-up cache the build takes llama.cpp from. All hold what runs at
// the next build or the next script run (build.ninja, the sources, scripts/, the llama.cpp
// source, headers and libraries), so the page may write none. Reads a few files; safe from any
// thread.
#pragma once

#include <filesystem>
#include <vector>

namespace karvelo::shell {

// When `folder` or one of its parents holds CMakeCache.txt: the nearest such folder, then the
// checkout: the nearest folder at or above it that holds a CMakeLists.txt, and the source folder
// the cache names (CMAKE_HOME_DIRECTORY) when that holds one, for a build tree outside its
// checkout, then the set-up cache: the folder the cache names as KARVELO_LLAMA_DIR, or, when
// that lies at <cache>/llama/<version> as the set-up makes it, the whole <cache>. Nothing for
// a folder in no build tree (an installed program).
std::vector<std::filesystem::path> build_tree_folders(const std::filesystem::path& folder);

}  // namespace karvelo::shell
