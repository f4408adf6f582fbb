// The proxy settings loader: finds "config.json" in the settings folder under the user's
// configuration folder, creates the folder (0700) and a file holding "{}" (0600) when they are
// missing, reads the file into a Config and keeps the first one read successfully for the life
// of the application (a ConfigCache in its managed state). A failure is printed ("get config
// failed: ..."), returned and not cached. Callable from any thread at once: the cache's mutex is
// held only to look and to store, never while the folder or the file is touched or the text is
// read.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/app_handle.h"
#include "fetch/fetch_error.h"
#include "fetch/proxy_config.h"

namespace karvelo::fetch {

// The settings folder's name under the user's configuration folder.
inline constexpr std::string_view kSettingsFolderName = "com.pembralic.karvelo.settings";
inline constexpr std::string_view kSettingsFileName = "config.json";
inline constexpr std::string_view kReadFailure = "Failed to read config file";

class ConfigCache {
 public:
  // A copy of the cached Config; else the settings read from `config_dir` (empty: the platform
  // named no configuration folder), cached on success. Fails with "Failed to read config file"
  // (the file exists but is no UTF-8 text), the JSON reader's text, or the system's
  // description of why the folder or the new file could not be made.
  FetchResult<Config> load(const std::filesystem::path& config_dir);

 private:
  std::mutex mutex_;  // guards cached_
  std::optional<Config> cached_;
};

// The load of `handle`'s ConfigCache (registered on first use), with the configuration folder of
// its paths.
FetchResult<Config> load_app_config(app::AppHandle& handle);

}  // namespace karvelo::fetch
