// A file the access gate let an own command of the page read, as the gate resolved it. Only
// the gate makes one, so a command body that takes it cannot be reached with a path nobody
// checked. Opening it walks from the root one folder inside the other and follows no symbolic
// link, so a folder on the way that became a link after the check leads nowhere. Immutable;
// safe from any thread.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/files.h"

namespace karvelo::shell {

class GrantedPath {
 public:
  // Absolute, normal, its links resolved when the gate checked it.
  const std::filesystem::path& path() const { return path_; }

  // The file opened with `flags` (O_RDONLY and the like; O_CLOEXEC and O_NOFOLLOW added), or a
  // negative descriptor with `error` set: ELOOP when a link stands anywhere on the path now.
  app::Descriptor open(int flags, std::error_code& error) const;

 private:
  friend class AccessGate;
  explicit GrantedPath(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
};

}  // namespace karvelo::shell
