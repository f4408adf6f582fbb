// The files the running program is made of, which the page may never write: the install
// folder with everything in it, the executable, and every shared library the process has
// loaded with the folders it was loaded from. A write there would change what the next start
// (or restart) runs. Immutable once made; safe to share between threads.
#pragma once

#include <filesystem>
#include <vector>

namespace karvelo::shell {

class ProgramFiles {
 public:
  ProgramFiles() = default;
  // `install_dir` and `executable`, and the libraries loaded by now (from the dynamic loader's
  // list), each with its symbolic links resolved.
  static ProgramFiles of_this_process(const std::filesystem::path& install_dir,
                                      const std::filesystem::path& executable);

  // Whether `canonical` (absolute, symbolic links resolved) is one of the files or lies in one
  // of the folders.
  bool holds(const std::filesystem::path& canonical) const;

  void add_folder(const std::filesystem::path& folder);
  void add_file(const std::filesystem::path& file);

 private:
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace karvelo::shell
