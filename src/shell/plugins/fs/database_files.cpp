// The open database's files; see database_files.h.
#include "shell/plugins/fs/database_files.h"

#include <sys/stat.h>

namespace karvelo::shell {

DatabaseFiles::DatabaseFiles(const std::filesystem::path& file) {
  if (!file.is_absolute()) return;  // no application-data folder: no database either
  folder_ = file.parent_path();
  name_ = file.filename().string();
}

bool DatabaseFiles::holds(int folder, std::string_view name) const {
  if (name_.empty() || !name.starts_with(name_)) return false;
  const std::string_view suffix = name.substr(name_.size());
  if (!(suffix.empty() || suffix == "-wal" || suffix == "-shm" || suffix == "-journal")) {
    return false;
  }
  // The folder as it is on disk now, so a name that reaches it another way counts too.
  struct stat given {
  }, database{};
  return ::fstat(folder, &given) == 0 && ::stat(folder_.c_str(), &database) == 0 &&
         given.st_dev == database.st_dev && given.st_ino == database.st_ino;
}

}  // namespace karvelo::shell
