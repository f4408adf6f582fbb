// The proxy settings loader; see config_loader.h. A missing file is made complete before it
// appears: "{}" goes into a new temporary file (O_CREAT|O_EXCL, 0600) that is then linked into
// place, so a file saved meanwhile is never overwritten and no reader sees it half written.
#include "fetch/config_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "app/console.h"
#include "app/files.h"
#include "json/utf8.h"

namespace karvelo::fetch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNewFileText = "{}";

FetchError system_failure(int error) {
  return FetchError(std::error_code(error, std::system_category()).message());
}

// Whether anything is at `path`, a link followed; a path that can't be examined counts as
// missing.
bool path_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Creates `folder` and its missing parents, each 0700.
FetchResult<void> make_folders(const fs::path& folder) {
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return system_failure(errno);
  }
  if (!path_exists(folder)) return system_failure(ENOENT);
  return {};
}

// Writes "{}" as the file `path` unless a file appeared there meanwhile. Answers whether this
// call made the file.
FetchResult<bool> create_settings_file(const fs::path& path) {
  std::string temporary = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) return system_failure(errno);
  int error = 0;
  if (::write(fd, kNewFileText.data(), kNewFileText.size()) !=
      static_cast<ssize_t>(kNewFileText.size())) {
    error = errno != 0 ? errno : EIO;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  bool made = false;
  if (error == 0) {
    if (::link(temporary.c_str(), path.c_str()) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      error = errno;
    }
  }
  ::unlink(temporary.c_str());
  if (error != 0) return system_failure(error);
  return made;
}

// The settings text: "{}" for a file made now, else the file's UTF-8 text.
FetchResult<std::string> settings_text(const fs::path& config_dir) {
  if (config_dir.empty()) {
    return FetchError("the user's configuration folder could not be found");
  }
  const fs::path folder = config_dir / kSettingsFolderName;
  if (!path_exists(folder)) {
    if (auto made = make_folders(folder); !made) return std::move(made).error();
  }
  const fs::path file = folder / kSettingsFileName;
  if (!path_exists(file)) {
    auto made = create_settings_file(file);
    if (!made) return std::move(made).error();
    if (made.value()) return std::string(kNewFileText);
  }
  app::FileRead read = app::read_whole_file(file);
  if (read.failed != app::ReadStep::kNone || json::find_utf8_fault(read.bytes)) {
    return FetchError(std::string(kReadFailure));
  }
  return std::move(read.bytes);
}

}  // namespace

FetchResult<Config> ConfigCache::load(const fs::path& config_dir) {
  {
    const std::lock_guard lock(mutex_);
    if (cached_) return Config(*cached_);
  }
  auto text = settings_text(config_dir);
  FetchResult<Config> config =
      text ? read_config(text.value()) : FetchResult<Config>(std::move(text).error());
  if (!config) {
    app::print_line("get config failed: " + config.error().message());
    return config;
  }
  const std::lock_guard lock(mutex_);
  cached_ = config.value();
  return config;
}

FetchResult<Config> load_app_config(app::AppHandle& handle) {
  return handle.state().obtain<ConfigCache>()->load(handle.paths().config_dir);
}

}  // namespace karvelo::fetch
