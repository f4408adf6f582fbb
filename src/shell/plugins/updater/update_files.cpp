// The updater's temporary files; see update_files.h.
#include "shell/plugins/updater/update_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPackageSuffix = ".package-";
constexpr std::string_view kStagingSuffix = ".update-";
constexpr std::size_t kUniqueLength = 6;  // the X's of a mkstemp pattern

// For /opt/karvelo and ".package-" this gives /opt/.karvelo.package-XXXXXX. The folder must come
// without a trailing slash, as its filename would otherwise be empty. made_by_pattern recognises
// the names made from this, so the two must change together.
std::string pattern(const fs::path& install_dir, std::string_view suffix) {
  return (install_dir.parent_path() /
          ("." + install_dir.filename().string() + std::string(suffix) + "XXXXXX"))
      .string();
}

// Whether `name` is "." + `install_name` + `suffix` + six letters or digits.
bool made_by_pattern(std::string_view name, std::string_view install_name,
                     std::string_view suffix) {
  // For "karvelo" and ".package-" the prefix is 1 + 7 + 9 = 17, so only names of 23 characters go
  // on. Testing the size first keeps the substr calls in range.
  const std::size_t prefix = 1 + install_name.size() + suffix.size();
  if (name.size() != prefix + kUniqueLength || !name.starts_with('.') ||
      name.substr(1, install_name.size()) != install_name ||
      name.substr(1 + install_name.size(), suffix.size()) != suffix) {
    return false;
  }
  return name.substr(prefix).find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
         std::string_view::npos;
}

// Whether the entry at `path`, a regular file (or a folder, for `folder`) of this user, is held
// by no process. Takes its lock for a moment to know.
bool unheld(const fs::path& path, bool folder) {
  // lstat looks at the entry itself, so a symbolic link fails the type test instead of being
  // followed.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid() ||
      (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
    return false;
  }
  // The entry may change after lstat: O_NOFOLLOW refuses a link put there since, and O_NONBLOCK
  // keeps a FIFO from blocking the open.
  const app::Descriptor fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

std::string package_file_pattern(const fs::path& install_dir) {
  return pattern(install_dir, kPackageSuffix);
}

std::string staging_folder_pattern(const fs::path& install_dir) {
  return pattern(install_dir, kStagingSuffix);
}

app::Result<app::Descriptor, std::error_code> hold_update_file(int fd) {
  // A duplicate shares the open file, and flock belongs to that, so closing `fd` does not drop the
  // lock. Close-on-exec keeps programs started meanwhile from inheriting the descriptor and with
  // it the lock.
  app::Descriptor lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
    return std::error_code(errno, std::generic_category());
  return lock;
}

std::size_t remove_stale_update_files(const fs::path& install_dir) {
  const std::string install_name = install_dir.filename().string();
  std::size_t removed = 0;
  std::error_code ec;
  // A parent folder that cannot be read ends the loop quietly; what was counted so far is still
  // answered.
  for (fs::directory_iterator it(install_dir.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    const bool package = made_by_pattern(name, install_name, kPackageSuffix);
    const bool staging = !package && made_by_pattern(name, install_name, kStagingSuffix);
    // `staging` also tells unheld which type to expect: a folder for an update, a regular file for
    // a package.
    if ((package || staging) && unheld(path, staging)) {
      // Kept apart from `ec`, which the loop tests, so that one failed removal does not end the
      // search.
      std::error_code removal;
      if (fs::remove_all(path, removal) > 0) ++removed;
    }
  }
  return removed;
}

}  // namespace karvelo::shell
