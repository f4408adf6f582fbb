// The program's own files; see program_files.h.
#include "shell/plugins/fs/program_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "shell/access/access_scope.h"
#include "shell/plugins/fs/build_tree.h"
#include "shell/plugins/fs/loader_search_path.h"

namespace karvelo::shell {

namespace fs = std::filesystem;

// A snapshot: a library loaded after this call is not in the lists.
ProgramFiles ProgramFiles::of_this_process(const fs::path& install_dir,
                                           const fs::path& executable) {
  ProgramFiles files;
  if (!install_dir.empty()) files.add_folder(install_dir);
  if (!executable.empty()) {
    files.add_file(executable);
    for (const fs::path& folder : build_tree_folders(executable.parent_path())) {
      files.add_folder(folder);
    }
  }
  for (const fs::path& library : loaded_libraries()) {
    files.add_file(library);
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(library, ec);
    files.add_folder((ec ? library : resolved).parent_path());
    // When /opt/a/libx.so links to /opt/b/libx.so.1, both /opt/b and /opt/a are kept, since a
    // change of the link would also change what is loaded.
    if (!ec && resolved.parent_path() != library.parent_path()) {
      files.add_folder(library.parent_path());
    }
  }
  for (const fs::path& folder : loader_search_folders()) files.add_folder(folder);
  return files;
}

// Keeps a folder in two ways: by device and inode, which recognise it under another name, and by
// resolved path, which also covers a folder that does not exist yet. A relative folder is kept by
// identity alone.
void ProgramFiles::add_folder(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) folders_.insert({st.st_dev, st.st_ino});
  if (!folder.is_absolute()) return;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(folder, ec);
  folder_paths_.push_back(ec ? folder.lexically_normal() : resolved);
}

// stat follows links, so a link's target is what is recorded; a missing file adds nothing.
void ProgramFiles::add_file(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) files_.insert({st.st_dev, st.st_ino});
}

bool ProgramFiles::holds(const fs::path& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && files_.contains({st.st_dev, st.st_ino})) return true;
  const fs::path normal = path.lexically_normal();
  if (std::ranges::any_of(folder_paths_,
                          [&](const fs::path& folder) { return path_lies_in(normal, folder); })) {
    return true;
  }
  // The path's folders, from the nearest up to the root, as they are on disk now.
  for (fs::path folder = normal;; folder = folder.parent_path()) {
    // For /a/b/c this looks at /a/b/c, /a/b, /a and /. A part not created yet fails stat and the
    // walk goes on to its parent.
    if (::stat(folder.c_str(), &st) == 0 && folders_.contains({st.st_dev, st.st_ino})) return true;
    // The root is its own parent, so the walk has to stop here, after the root was looked at.
    if (!folder.has_relative_path()) return false;
  }
}

}  // namespace karvelo::shell
