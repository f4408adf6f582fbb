// A temporary folder for one test: made fresh under the system's temporary folder, its name
// starting with a readable prefix, and removed with everything in it when the object goes.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace karvelo::testing {

class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "karvelo-test")
      : TempFolder(prefix, std::filesystem::temp_directory_path()) {}
  // The same under `parent`.
  TempFolder(std::string_view prefix, const std::filesystem::path& parent) {
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace karvelo::testing
