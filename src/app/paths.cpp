// Folder and language resolution from the environment; see paths.h.
#include "app/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace karvelo::app {
namespace {

// Derives the per-user folders and the interface language from the environment, and makes a folder
// private on disk. An unset variable reads as an empty string, so unset and empty are treated
// alike, and an empty path means unresolved. from_environment only reads; ensure_private_folder is
// the part that changes the file system.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An XDG base folder: the variable when it holds an absolute path, else $HOME + fallback.
std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
  std::filesystem::path dir = env(variable);
  if (dir.is_absolute()) return dir;
  const std::string home = env("HOME");
  if (home.empty()) return {};
  return std::filesystem::path(home) / fallback;
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

bool ensure_private_folder(const std::filesystem::path& dir, std::error_code& error) {
  constexpr mode_t kPrivate = S_IRWXU;
  error.clear();
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), error);
    if (error) return false;
  }
  // mkdir sets the mode as it creates, so a new folder never exists with wider access.
  if (::mkdir(dir.c_str(), kPrivate) == 0) return true;
  if (errno != EEXIST) {
    error.assign(errno, std::generic_category());
    return false;
  }
  struct stat info {};
  // lstat reports a symbolic link as itself, so a link fails S_ISDIR below and its target keeps
  // its mode.
  if (::lstat(dir.c_str(), &info) != 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) == 0) {
    return true;
  }
  // Drops the group and other bits but keeps the special ones: 02755 becomes 02700.
  if (::chmod(dir.c_str(), (info.st_mode & 07777 & ~mode_t{077}) | kPrivate) != 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  return true;
}

std::optional<std::string> normalise_locale_name(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

AppPaths AppPaths::from_environment() {
  AppPaths paths;
  const auto data_home = xdg_dir("XDG_DATA_HOME", ".local/share");
  // Appending to an empty base would give a path relative to the working directory.
  if (!data_home.empty()) paths.app_data_dir = data_home / kAppIdentifier;
  paths.config_dir = xdg_dir("XDG_CONFIG_HOME", ".config");
  paths.resource_dir = executable_dir();
  // LANGUAGE is a colon-separated priority list; the others hold one locale name.
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = env(variable);
    value = value.substr(0, value.find(':'));
    // An unset variable, C or POSIX yields no tag, and the next variable is tried; with LANGUAGE
    // set to "C:de" the de is not looked at.
    if (auto tag = normalise_locale_name(value)) {
      paths.preferred_language = std::move(tag);
      break;
    }
  }
  return paths;
}

}  // namespace karvelo::app
