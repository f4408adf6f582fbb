// Opening a path the access gate checked so that what an fs command acts on is what the check
// saw: the path (absolute, normal, its symbolic links resolved by the gate) is opened from the
// root folder's descriptor one folder inside the other, and no symbolic link is followed, so a
// folder that became a link to somewhere else after the check ends the open with ELOOP instead
// of leading there. openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it,
// else a walk of openat calls with O_NOFOLLOW. Safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "app/files.h"

namespace karvelo::shell {

// Opens `relative` (components without "." and "..") beneath the folder open at `dir`, with
// `flags` (O_CLOEXEC added; no O_CREAT), following no symbolic link on the way or at the end:
// a link fails with ELOOP, a ".." with EXDEV. Sets `error` and answers a negative descriptor
// on failure.
app::Descriptor open_beneath(int dir, const std::filesystem::path& relative, int flags,
                             std::error_code& error);

// The same by a walk of openat calls, as open_beneath does where the kernel lacks openat2.
app::Descriptor open_beneath_by_walk(int dir, const std::filesystem::path& relative, int flags,
                                     std::error_code& error);

// The folder holding the last component of `path` (absolute), opened from the root without
// following a link, and that component's name, for the *at calls of a command: the command
// acts on `name` relative to `folder` and never on the path by name again. For "/" the folder
// is the root and the name ".".
struct CheckedPath {
  app::Descriptor folder{-1};
  std::string name;
};
CheckedPath open_checked_parent(const std::filesystem::path& path, std::error_code& error);

// The same, creating the folders on the way that do not exist yet (mode 0777 less the umask),
// each opened without following a link as soon as it is made.
CheckedPath make_checked_parent(const std::filesystem::path& path, std::error_code& error);

// The entry `at` names, opened with `flags` without following a link.
app::Descriptor open_entry(const CheckedPath& at, int flags, std::error_code& error);

}  // namespace karvelo::shell
