// The per-user folders of the application and the user's preferred interface language, resolved
// once from the environment (XDG base directories on Linux) and then read-only. Tests build an
// AppPaths of their own with temporary folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo::app {

// The application identifier; names the application-data folder.
inline constexpr std::string_view kAppIdentifier = "com.pembralic.karvelo";

struct AppPaths {
  // $XDG_DATA_HOME (else ~/.local/share) / kAppIdentifier; holds "data" and "models".
  std::filesystem::path app_data_dir;
  // $XDG_CONFIG_HOME (else ~/.config); the proxy settings live in a folder under it.
  std::filesystem::path config_dir;
  // The folder of the executable; holds the model catalogue installed with the program.
  std::filesystem::path resource_dir;
  // The user's first preferred interface language as a BCP 47 tag ("zh-CN"), if any.
  std::optional<std::string> preferred_language;

  // Resolves every field from the process environment. A folder that cannot be resolved (no
  // HOME and no XDG variable; no readable /proc/self/exe) is left empty.
  static AppPaths from_environment();
};

// Makes `dir` (the application-data folder) a folder only its owner can enter: created with
// mode 0700 when missing (missing parents as the umask says); an existing folder of this user
// that others could read is narrowed to 0700. Answers false, with the reason in `error`, when
// it cannot be created or narrowed; something else at the path (not a folder, another user's)
// is left as it is.
bool ensure_private_folder(const std::filesystem::path& dir, std::error_code& error);

// "zh_CN.UTF-8" -> "zh-CN", "en_US@euro" -> "en-US", "C" and "POSIX" and "" -> none.
std::optional<std::string> normalise_locale_name(std::string_view name);

}  // namespace karvelo::app
