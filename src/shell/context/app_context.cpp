// The application context as literal data; see app_context.h.
#include "shell/context/app_context.h"

#include "app/paths.h"
#include "shell/assets/asset_page.h"
#include "shell/settings/app_context_settings.h"
#include "text/decimal.h"

namespace karvelo::shell {
namespace {

// Assembles the record the window shell starts from, out of literals, build settings and generated
// tables. build_application_context fills the configuration with the one window of main_window,
// then the package information, and joins both with the asset store, the icon and the access
// table. The version is parsed while compiling, so a malformed one stops the build.
constexpr std::string_view kProductName = "Karvelo";
constexpr auto kVersion = parse_semantic_version(settings::kVersion);
static_assert(kVersion.has_value(), "the project version must read as MAJOR.MINOR.PATCH");

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 1024;
  w.height = 700;
  w.min_width = 700;
  w.min_height = 500;
  w.center = true;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.visible = false;      // the page shows it once its layout is mounted
  w.decorations = false;  // the page draws its own title bar
  w.focus = true;
  w.shadow = true;
  w.drag_drop_enabled = true;
  w.use_https_scheme = false;
  w.hidden_title = true;
  w.title_bar_style = TitleBarStyle::kOverlay;
  return w;
}

}  // namespace

std::string to_string(const SemanticVersion& version) {
  std::string out;
  for (uint64_t part : {version.major, version.minor, version.patch}) {
    // The separator goes before each part but the first, when `out` is still empty: {1, 0, 13}
    // gives "1.0.13".
    if (!out.empty()) out += '.';
    text::append_decimal(out, part);
  }
  return out;
}

ApplicationContext build_application_context() {
  AppConfig config;
  config.product_name = std::string(kProductName);
  // The text here and the parsed package.version come from the same setting, so they cannot
  // differ.
  config.version = std::string(settings::kVersion);
  config.identifier = std::string(app::kAppIdentifier);
  config.windows.push_back(main_window());
  config.updater.endpoints = {std::string(settings::kUpdateEndpoint)};
  config.updater.pubkey = std::string(settings::kUpdaterPubkey);
  config.updater.windows_install_mode = "passive";

  PackageInfo package;
  package.name = std::string(kProductName);
  package.version = *kVersion;
  package.authors = "you";
  package.description = "A desktop application that runs language models on this computer";
  package.package_name = std::string(kProductName);

  // AssetStore keeps a pointer to the table and does not copy it, which works because the
  // generated table is static data. The configuration and package are moved, so neither local may
  // be read after this.
  return ApplicationContext{std::move(config), AssetStore(page_asset_table()),
                            default_window_icon(), std::move(package), build_access_table()};
}

}  // namespace karvelo::shell
