// The store's open database as the fs plugin sees it: the database file and the files SQLite
// keeps beside it while it is open ("-wal", "-shm", "-journal"). The page may read them but
// never write, create or remove them: a change under the open store loses the chats. Held by
// the folder they lie in (what it is on disk, whatever name reaches it) and their names.
// Immutable; safe to share between threads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace karvelo::shell {

class DatabaseFiles {
 public:
  DatabaseFiles() = default;
  // `file`: the database file (absolute); it need not exist yet.
  explicit DatabaseFiles(const std::filesystem::path& file);

  // Whether the entry `name` of the folder open at `folder` is one of the files.
  bool holds(int folder, std::string_view name) const;

 private:
  std::filesystem::path folder_;
  std::string name_;  // empty: no database
};

}  // namespace karvelo::shell
