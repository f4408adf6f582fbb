// The checks of a write's target; see write_target.h.
#include "shell/plugins/fs/write_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "commands/command_error.h"

namespace karvelo::shell {

// Checks a write's target in two stages: first the text as the page wrote it, throwing on a bad
// one, then the path on disk, reporting through a refusal string. The disk checks stop at the
// first refusal. Once the parent folder is open, the name is looked up inside it rather than by
// walking the path again.
void require_file_name(std::string_view path_text) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as the
  // name.
  const std::string_view last = path_text.substr(path_text.rfind('/') + 1);
  if (last.empty() || last == "." || last == "..") {
    throw commands::CommandError("not a file name: " + std::string(path_text));
  }
}

WriteTarget open_write_target(const std::filesystem::path& target, const KeptFiles& kept,
                              std::string& refusal) {
  WriteTarget checked;
  if (kept.program.holds(target)) {
    refusal = "the program's own files are never written";
    return {};
  }
  std::error_code error;
  checked.at = open_checked_parent(target, error);
  if (error) {
    refusal = app::os_text(error);
    return {};
  }
  if (kept.database.holds(checked.at.folder.get(), checked.at.name)) {
    refusal = std::string(kDatabaseRefusal);
    return {};
  }
  struct stat existing {};
  checked.exists = ::fstatat(checked.at.folder.get(), checked.at.name.c_str(), &existing,
                             AT_SYMLINK_NOFOLLOW) == 0;
  // ENOENT just means a new file; any other error leaves unknown what is there, so the write is
  // refused.
  if (!checked.exists && errno != ENOENT) {
    refusal = app::os_text({errno, std::system_category()});
    return {};
  }
  if (checked.exists && S_ISLNK(existing.st_mode)) {
    refusal = std::string(kLinkRefusal);
    return {};
  }
  // Only a plain file is replaced: a FIFO, a device or a socket would hold the writer.
  if (checked.exists && !S_ISREG(existing.st_mode)) {
    refusal = "not a regular file";
    return {};
  }
  return checked;
}

}  // namespace karvelo::shell
