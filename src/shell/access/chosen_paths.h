// The files the user picked in the save dialog lately. The page may write such a file and open
// it with the shell plugin even where the fs scope does not reach (another disk, a folder
// outside the user's own): the user's own choice in the dialog is the permission. Safe from
// any thread.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>

namespace karvelo::shell {

class ChosenPaths {
 public:
  // How many of the latest choices are kept; older ones lose their permission.
  static constexpr std::size_t kKept = 16;

  // Records `path` (absolute, as the dialog answered it) in its resolved form; a path that
  // does not resolve is not recorded.
  void add(const std::filesystem::path& path);

  // Whether `resolved` (absolute, symbolic links resolved) is one of the kept choices.
  bool contains(const std::filesystem::path& resolved) const;

 private:
  mutable std::mutex mutex_;  // guards paths_
  std::deque<std::filesystem::path> paths_;
};

}  // namespace karvelo::shell
