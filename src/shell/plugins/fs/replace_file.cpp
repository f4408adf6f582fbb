// Whole-file replacement through a temporary file; see replace_file.h.
#include "shell/plugins/fs/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace karvelo::shell {
namespace {

// Swaps in a file's new content by way of a sibling temporary file. The mode is settled before
// anything is created; then write, fchmod, fsync and rename each run only while no earlier step
// failed, so the first error is the one returned. The close runs either way, to free the
// descriptor.
std::error_code last_error() { return {errno, std::system_category()}; }

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // write may take fewer bytes than asked, so the remainder goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes) {
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  const mode_t mode = exists ? (existing.st_mode & 07777) : new_file_mode();

  // A sibling, because rename cannot cross filesystems: notes.txt gives .notes.txt.write-XXXXXX,
  // whose X's mkostemp replaces in place.
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".write-XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code error = write_all(fd, bytes);
  // mkostemp creates the file as 0600, so the wanted mode is set explicitly.
  if (!error && ::fchmod(fd, mode) != 0) error = last_error();
  if (!error && ::fsync(fd) != 0) error = last_error();
  if (::close(fd) != 0 && !error) error = last_error();
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
  if (error) ::unlink(temporary.c_str());
  return error;
}

}  // namespace karvelo::shell
