// Whole-file helpers for the tests: read a file's bytes, write a file with its folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace karvelo::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace karvelo::testing
