// What the user picked in the file dialogs lately. The page may use such a path with the fs
// plugin (and open a saved file with the shell plugin) even where the fs scope does not reach
// (another disk, a folder outside the user's own): the user's own choice in the dialog is the
// permission. A file chosen for saving may be written; a file chosen for opening may be read;
// a folder chosen for opening may be read and changed, itself and what lies in it (every level
// below it when it was opened recursively, else its direct entries). Safe from any thread.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>

namespace karvelo::shell {

class ChosenPaths {
 public:
  // How many of the latest choices of each kind are kept; older ones lose their permission.
  static constexpr std::size_t kKept = 16;

  // What an fs command does with its path.
  enum class Use { kRead, kWrite, kChange };

  // Record a path (absolute, as the dialog answered it) in its resolved form; a path that does
  // not resolve is not recorded.
  void add_saved_file(const std::filesystem::path& path);
  void add_opened_file(const std::filesystem::path& path);
  void add_opened_folder(const std::filesystem::path& path, bool recursive);

  // Whether `resolved` (absolute, symbolic links resolved) is one of the files chosen for saving.
  bool contains(const std::filesystem::path& resolved) const;

  // Whether a choice permits `use` of `resolved` (absolute, symbolic links resolved).
  bool permits(const std::filesystem::path& resolved, Use use) const;

 private:
  struct Folder {
    std::filesystem::path path;
    bool recursive = false;
  };
  mutable std::mutex mutex_;  // guards the lists
  std::deque<std::filesystem::path> saved_;
  std::deque<std::filesystem::path> opened_;
  std::deque<Folder> folders_;
};

}  // namespace karvelo::shell
