// The updater's temporary files beside the install folder: a downloaded package ("." + the
// install folder's name + ".package-" + six characters) and an update being unpacked ("." +
// the name + ".update-" + six characters). The process that makes one holds a lock on it
// (flock) for as long as it uses it, so one that a process killed or restarted on the way left
// behind is one that nobody holds: remove_stale_update_files removes those when the updater
// starts. Safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/files.h"
#include "app/result.h"

namespace karvelo::shell {

// The mkstemp patterns of the two, beside `install_dir`.
std::string package_file_pattern(const std::filesystem::path& install_dir);
std::string staging_folder_pattern(const std::filesystem::path& install_dir);

// A lock on the file or folder open at `fd` (one this process has just made), held until the
// answered descriptor is closed whatever becomes of `fd`; or the system's reason why it cannot
// be taken (another holder: "Resource temporarily unavailable").
app::Result<app::Descriptor, std::error_code> hold_update_file(int fd);

// Removes each package file and staging folder (with everything in it) of this user beside
// `install_dir` that no process holds. Answers how many it removed.
std::size_t remove_stale_update_files(const std::filesystem::path& install_dir);

}  // namespace karvelo::shell
