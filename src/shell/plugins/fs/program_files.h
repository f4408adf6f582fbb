// The files the running program is made of, which the page may never write: the install
// folder with everything in it, the executable, every shared library the process has loaded
// with the folders it was loaded from, every folder the dynamic loader searches for libraries
// (see loader_search_path.h) and, when the program runs from a build tree, that build tree and
// the checkout it was built from (see build_tree.h). A write there would change what the next
// start (or restart, or build) runs.
//
// Folders and files are held as the files on disk (device and inode), so a folder renamed
// after the start, or reached by another name, is still held; a folder is held by its path as
// well, so what takes its place there (the install folder an update swaps in) is held too.
// Immutable once made; safe to share between threads.
#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <set>
#include <vector>

namespace karvelo::shell {

class ProgramFiles {
 public:
  ProgramFiles() = default;
  // `install_dir` and `executable`, the libraries loaded by now (from the dynamic loader's
  // list), the loader's search folders and the build tree around `executable`, if any.
  static ProgramFiles of_this_process(const std::filesystem::path& install_dir,
                                      const std::filesystem::path& executable);

  // Whether a write to `path` (absolute) would change one of the program's files: `path` is
  // one of the files, or `path` or one of its parent folders is one of the folders. The
  // single check every fs command that writes makes before it touches the disk.
  bool holds(const std::filesystem::path& path) const;

  // A folder (with everything below it), by its identity when it exists now and by its path
  // (absolute, symbolic links resolved); a file by its identity, when it exists now.
  void add_folder(const std::filesystem::path& folder);
  void add_file(const std::filesystem::path& file);

 private:
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId&) const = default;
  };

  std::set<FileId> folders_;
  std::set<FileId> files_;
  std::vector<std::filesystem::path> folder_paths_;
};

}  // namespace karvelo::shell
