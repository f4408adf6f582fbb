// Opening checked paths without following links; see checked_path.h.
#include "shell/access/checked_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

// Has to be called right after the failed call, before anything else can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Cleared once the kernel has answered that it has no openat2.
std::atomic<bool> kernel_has_openat2{true};

// Why `relative` is no path open_beneath takes, if it is none.
std::error_code check_components(const fs::path& relative) {
  // An empty path gets its own error, which make_checked_parent clears again for a path directly
  // below the root.
  if (relative.empty() || relative.is_absolute()) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  for (const fs::path& part : relative) {
    if (part == "." || part == ".." || part.empty()) {
      return std::make_error_code(std::errc::cross_device_link);
    }
  }
  return {};
}

// ENOTDIR from an O_NOFOLLOW open of `name` in `dir` is ELOOP when `name` is a link.
int link_errno(int dir, const char* name, int error) {
  // Only ENOTDIR is looked into; other errors pass through unchanged. A plain file in the middle
  // of a path stays ENOTDIR, so callers can tell it from a link.
  struct stat info {};
  if (error == ENOTDIR && ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

}  // namespace

app::Descriptor open_beneath_by_walk(int dir, const fs::path& relative, int flags,
                                     std::error_code& error) {
  error = check_components(relative);
  if (error) return app::Descriptor(-1);
  app::Descriptor current(-1);
  // A bare number, so the caller's `dir` is used but not taken over.
  int at = dir;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    const bool last = std::next(part) == relative.end();
    // Folders on the way are opened only as places to continue from; the caller's flags apply to
    // the last component alone. O_NOFOLLOW covers just the component being opened, which is why
    // the walk takes them one at a time.
    const int part_flags = (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC;
    app::Descriptor next(::openat(at, part->c_str(), part_flags));
    if (next.get() < 0) {
      error = {link_errno(at, part->c_str(), errno), std::system_category()};
      return app::Descriptor(-1);
    }
    current = std::move(next);
    // Read again after the move, since the next openat must start from the folder just opened.
    at = current.get();
  }
  return current;
}

app::Descriptor open_beneath(int dir, const fs::path& relative, int flags, std::error_code& error) {
  if (kernel_has_openat2.load(std::memory_order_relaxed)) {
    // RESOLVE_BENEATH by itself would accept "a/../b", which stays inside. Refusing ".." first
    // makes both ways of opening answer alike.
    error = check_components(relative);
    if (error) return app::Descriptor(-1);
    // Zeroed so that mode stays 0, which the kernel demands when no file is to be created.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    for (;;) {
      const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
      if (fd >= 0) return app::Descriptor(static_cast<int>(fd));
      // Both can be passing conditions, an interrupting signal or a rename during the lookup, so
      // the same call is repeated.
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno != ENOSYS) {
        error = last_error();
        return app::Descriptor(-1);
      }
      // Later calls go straight to the walk. Relaxed order is enough because the flag guards no
      // other data; a thread that still reads true just makes one more call that fails.
      kernel_has_openat2.store(false, std::memory_order_relaxed);
      break;
    }
  }
  return open_beneath_by_walk(dir, relative, flags, error);
}

namespace {

// The root folder, and `path` split into the folders below it and the last component.
struct PathParts {
  app::Descriptor root{-1};
  fs::path folders;
  std::string name;
};

// On failure `error` is set and the parts must not be used. "/a/b/c" gives the folders "a/b" and
// the name "c"; "/c" gives no folders.
PathParts split(const fs::path& path, std::error_code& error) {
  PathParts parts;
  if (!path.is_absolute()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return parts;
  }
  parts.root = app::Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parts.root.get() < 0) {
    error = last_error();
    return parts;
  }
  error.clear();
  const fs::path relative = path.relative_path();
  // "/" has an empty relative path and thus no file name, so "." stands for the root itself.
  parts.name = relative.has_filename() ? relative.filename().string() : ".";
  if (relative.has_filename()) parts.folders = relative.parent_path();
  return parts;
}

}  // namespace

CheckedPath open_checked_parent(const fs::path& path, std::error_code& error) {
  PathParts parts = split(path, error);
  CheckedPath checked;
  if (error) return checked;
  checked.name = std::move(parts.name);
  // Without folders the root is already the parent. open_beneath must not be asked then, as it
  // refuses an empty path.
  checked.folder = parts.folders.empty()
                       ? std::move(parts.root)
                       : open_beneath(parts.root.get(), parts.folders, O_PATH | O_DIRECTORY, error);
  return checked;
}

CheckedPath make_checked_parent(const fs::path& path, std::error_code& error) {
  PathParts parts = split(path, error);
  CheckedPath checked;
  if (error) return checked;
  // Checked as a whole before the first mkdirat, so that a bad component near the end leaves no
  // folders behind.
  error = check_components(parts.folders);
  if (parts.folders.empty()) error.clear();
  if (error) return checked;
  app::Descriptor current = std::move(parts.root);
  for (const fs::path& part : parts.folders) {
    // An existing entry is accepted here whatever it is; the open below then fails unless it is a
    // real folder.
    if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = last_error();
      return checked;
    }
    // Each new folder is created relative to this descriptor, not by its full path, so replacing
    // an earlier folder cannot redirect the rest.
    app::Descriptor next = open_beneath(current.get(), part, O_PATH | O_DIRECTORY, error);
    if (error) return checked;
    current = std::move(next);
  }
  checked.folder = std::move(current);
  checked.name = std::move(parts.name);
  return checked;
}

app::Descriptor open_entry(const CheckedPath& at, int flags, std::error_code& error) {
  // The name "." needs its own open, because check_components would refuse it with EXDEV.
  if (at.name == ".") {
    app::Descriptor fd(::openat(at.folder.get(), ".", flags | O_CLOEXEC));
    error = fd.get() < 0 ? last_error() : std::error_code();
    return fd;
  }
  return open_beneath(at.folder.get(), at.name, flags, error);
}

}  // namespace karvelo::shell
