// Whole-file reads and atomic replacement over POSIX descriptors; see files.h.
#include "app/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <utility>

namespace karvelo::app {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// The temporary file's name up to its six characters that make it unique.
constexpr std::string_view kTemporaryMark = ".write-";
constexpr std::string_view kTemporaryUnique = "XXXXXX";

// The name part is cut so that the whole temporary name stays within the name limit.
std::string temporary_prefix(std::string_view target_name) {
  constexpr std::size_t kRoom = NAME_MAX - 1 - kTemporaryMark.size() - kTemporaryUnique.size();
  return "." + std::string(target_name.substr(0, kRoom)) + std::string(kTemporaryMark);
}

// Six letters or digits, drawn anew at every call.
std::string unique_suffix() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string suffix(kTemporaryUnique.size(), ' ');
  for (char& c : suffix) c = kLetters[random() % kLetters.size()];
  return suffix;
}

}  // namespace

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code copy_all(int from, int to) {
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, kPiece, 0);
    if (copied == 0) return {};
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    // Across file systems on older kernels, or on a file system that has no such copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return last_error();
    }
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (std::error_code error =
            write_all(to, std::string_view(buffer, static_cast<std::size_t>(n)))) {
      return error;
    }
  }
}

FileRead read_whole_file(const std::filesystem::path& path) {
  FileRead result;
  // Non-blocking so that a FIFO in place of a record cannot hold the caller.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    result.failed = ReadStep::kOpen;
    result.error = last_error();
    return result;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;  // an empty FIFO without a writer
      result.failed = ReadStep::kRead;
      result.error = last_error();
      result.bytes.clear();
      return result;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return result;
}

std::error_code write_file(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  const std::error_code error = write_all(fd.get(), bytes);
  const std::error_code closed = fd.close();
  return error ? error : closed;
}

std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes,
                             mode_t kept_mode) {
  const std::filesystem::path parent = target.parent_path();
  Descriptor folder(
      ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return last_error();
  return replace_file_at(folder.get(), target.filename().string(), bytes, kept_mode);
}

std::error_code replace_file_at(int folder, const std::string& name, std::string_view bytes,
                                mode_t kept_mode) {
  std::error_code error;
  ReplacementFile file = ReplacementFile::create(folder, name, kept_mode, error);
  if (error) return error;
  if ((error = write_all(file.fd(), bytes))) return error;
  return file.place();
}

ReplacementFile ReplacementFile::create(int folder, const std::string& name, mode_t kept_mode,
                                        std::error_code& error) {
  Descriptor own_folder(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (own_folder.get() < 0) {
    error = last_error();
    return {Descriptor(-1), name, {}, Descriptor(-1)};
  }
  struct stat existing {};
  const bool exists = ::fstatat(folder, name.c_str(), &existing, 0) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
    return {std::move(own_folder), name, {}, Descriptor(-1)};
  }
  // A new file: the kernel applies the umask. A file already there: its mode, set before a
  // byte is written, so the new content is never readable by more than the old one.
  std::string temporary;
  Descriptor fd(-1);
  JournaledTemporary journal;
  for (int attempt = 0; fd.get() < 0; ++attempt) {
    temporary = temporary_prefix(name) + unique_suffix();
    // The entry of a name already taken goes again before the next name is tried.
    journal = JournaledTemporary::begin(folder, temporary, TemporaryForm::kReplacement, name);
    fd = Descriptor(::openat(folder, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             exists ? 0600 : 0666));
    if (fd.get() < 0 && (errno != EEXIST || attempt == 100)) {
      error = last_error();
      return {std::move(own_folder), name, {}, Descriptor(-1)};
    }
  }
  journal.made(fd.get());
  ReplacementFile file(std::move(own_folder), name, std::move(temporary), std::move(fd),
                       std::move(journal));
  if (exists && ::fchmod(file.fd(), existing.st_mode & 07777 & kept_mode) != 0) {
    error = last_error();
    file.remove();
  }
  return file;
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    remove();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    temporary_ = std::exchange(other.temporary_, {});
    file_ = std::move(other.file_);
    journal_ = std::move(other.journal_);
  }
  return *this;
}

ReplacementFile::~ReplacementFile() { remove(); }

void ReplacementFile::remove() {
  if (temporary_.empty()) return;
  file_ = Descriptor(-1);
  ::unlinkat(folder_.get(), temporary_.c_str(), 0);
  temporary_.clear();
  journal_.end();
}

std::error_code ReplacementFile::place() {
  std::error_code error;
  if (::fsync(file_.get()) != 0) error = last_error();
  const std::error_code closed = file_.close();
  if (!error) error = closed;
  if (!error && ::renameat(folder_.get(), temporary_.c_str(), folder_.get(), name_.c_str()) != 0) {
    error = last_error();
  }
  if (error) {
    remove();
  } else {
    temporary_.clear();
    journal_.end();
  }
  return error;
}

bool is_replacement_temporary(std::string_view name, std::string_view target_name) {
  const std::string prefix = temporary_prefix(target_name);
  return name.size() == prefix.size() + kTemporaryUnique.size() && name.starts_with(prefix);
}

}  // namespace karvelo::app
