// The application context: the one compiled-in record the window shell is given at start-up
// (identity, version, the window "main", the updater settings, the package information, the
// default icon, the embedded page files and the access table). Built once on the start-up
// thread, read-only afterwards and safe to read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access/access_table.h"
#include "shell/assets/asset_store.h"
#include "shell/context/app_context_icon.h"

namespace karvelo::shell {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH" with decimal numbers without leading zeros; nothing for any other text.
constexpr std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  size_t pos = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const size_t start = pos;
    uint64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    }
    if (pos == start || (text[start] == '0' && pos - start > 1)) return std::nullopt;
    *parts[i] = value;
  }
  if (pos != text.size()) return std::nullopt;
  return v;
}

// "1.0.13".
std::string to_string(const SemanticVersion& version);

enum class TitleBarStyle { kVisible, kTransparent, kOverlay };

// One window; the defaults are the shell's own.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // a page of the embedded store
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool decorations = true;
  bool focus = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;  // false: the page's origin is plain http
  bool hidden_title = false;      // macOS only
  TitleBarStyle title_bar_style = TitleBarStyle::kVisible;  // macOS only
};

// The "updater" plugin entry.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS URLs of the update manifest
  // The Base64 text of the public-key file the signature of every update package is checked
  // against.
  std::string pubkey;
  std::string windows_install_mode;  // "passive"
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user folders
  std::vector<WindowConfig> windows;
  UpdaterSettings updater;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct ApplicationContext {
  AppConfig config;
  AssetStore assets;
  WindowIcon default_icon;
  PackageInfo package;
  AccessTable access;
};

// The program's context: product "Karvelo" 1.0.13, identifier com.pembralic.karvelo, the window
// "main" (1024 x 700, at least 700 x 500, centred, created hidden and without decorations,
// loading "index.html"), the updater's endpoint and public key from the build settings, the
// page files embedded at build time and the access table. Called once per process, on the
// start-up thread. Cannot fail on its fixed data; throws std::logic_error if a pattern of the
// access table does not compile.
ApplicationContext build_application_context();

}  // namespace karvelo::shell
