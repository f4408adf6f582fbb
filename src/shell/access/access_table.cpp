// The access table as data, and the grant query; see access_table.h.
#include "shell/access/access_table.h"

#include <span>
#include <stdexcept>

#include "shell/settings/app_context_settings.h"

namespace karvelo::shell {
namespace {

// One granted command: plugin key, command name, and the command scope it carries (0: none).
struct GrantSpec {
  std::string_view plugin;
  std::string_view command;
  // Zero becomes an empty optional in the built grant, so no row of kCommandScopes may use 0 as
  // its id.
  uint64_t scope = 0;
};

// Every grant is for the window "main", from a local page, with no webview pattern.
constexpr std::string_view kWindowLabel = "main";

// Each row adds one grant under its own key, so the order of rows with different keys does not
// matter, while a pair written twice would give that key two grants. A third value has to be an id
// from kCommandScopes: {"fs", "rename", 1} ends up under "plugin:fs|rename" with scope_id 1. The
// build copies the id without looking it up, so the two lists must be changed together.
constexpr GrantSpec kGrants[] = {
    {"app", "name"},
    {"app", "version"},
    {"app", "shell_version"},

    {"clipboard-manager", "read_text"},
    {"clipboard-manager", "write_text"},

    {"dialog", "open"},
    {"dialog", "save"},

    {"event", "emit"},
    {"event", "emit_to"},
    {"event", "listen"},
    {"event", "unlisten"},

    {"fs", "copy_file"},
    {"fs", "create"},
    {"fs", "exists", 2},
    {"fs", "fstat"},
    {"fs", "ftruncate"},
    {"fs", "lstat"},
    {"fs", "mkdir"},
    {"fs", "open"},
    {"fs", "read"},
    {"fs", "read_dir"},
    {"fs", "read_file"},
    {"fs", "read_file_range"},
    {"fs", "read_text_file"},
    {"fs", "read_text_file_lines"},
    {"fs", "read_text_file_lines_next"},
    {"fs", "remove"},
    {"fs", "rename", 1},
    {"fs", "seek"},
    {"fs", "size"},
    {"fs", "stat"},
    {"fs", "truncate"},
    {"fs", "unwatch"},
    {"fs", "watch"},
    {"fs", "write"},
    {"fs", "write_file"},
    {"fs", "write_file_range"},
    {"fs", "write_text_file"},

    {"http", "fetch", 3},
    {"http", "fetch_cancel", 4},
    {"http", "fetch_read_body", 5},
    {"http", "fetch_send", 6},

    {"menu", "append"},
    {"menu", "create_default"},
    {"menu", "get"},
    {"menu", "insert"},
    {"menu", "is_checked"},
    {"menu", "is_enabled"},
    {"menu", "items"},
    {"menu", "new"},
    {"menu", "popup"},
    {"menu", "prepend"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "set_accelerator"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"},
    {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"},
    {"menu", "set_checked"},
    {"menu", "set_enabled"},
    {"menu", "set_icon"},
    {"menu", "set_text"},
    {"menu", "text"},

    {"os", "arch"},
    {"os", "exe_extension"},
    {"os", "family"},
    {"os", "locale"},
    {"os", "os_type"},
    {"os", "platform"},
    {"os", "version"},

    {"path", "basename"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "is_absolute"},
    {"path", "join"},
    {"path", "normalize"},
    {"path", "resolve"},
    {"path", "resolve_directory"},

    {"process", "exit"},
    {"process", "restart"},

    {"resources", "close"},

    {"shell", "open"},

    {"tray", "get_by_id"},
    {"tray", "new"},
    {"tray", "remove_by_id"},
    {"tray", "set_icon"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"},
    {"tray", "set_temp_dir_path"},
    {"tray", "set_title"},
    {"tray", "set_tooltip"},
    {"tray", "set_visible"},

    {"updater", "check"},
    {"updater", "download"},
    {"updater", "download_and_install"},
    {"updater", "install"},

    {"window", "available_monitors"},
    {"window", "close"},
    {"window", "current_monitor"},
    {"window", "cursor_position"},
    {"window", "get_all_windows"},
    {"window", "hide"},
    {"window", "inner_position"},
    {"window", "inner_size"},
    {"window", "internal_toggle_maximize"},
    {"window", "is_closable"},
    {"window", "is_decorated"},
    {"window", "is_enabled"},
    {"window", "is_focused"},
    {"window", "is_fullscreen"},
    {"window", "is_maximizable"},
    {"window", "is_maximized"},
    {"window", "is_minimizable"},
    {"window", "is_minimized"},
    {"window", "is_resizable"},
    {"window", "is_visible"},
    {"window", "maximize"},
    {"window", "minimize"},
    {"window", "monitor_from_point"},
    {"window", "outer_position"},
    {"window", "outer_size"},
    {"window", "primary_monitor"},
    {"window", "scale_factor"},
    {"window", "show"},
    {"window", "start_dragging"},
    {"window", "theme"},
    {"window", "title"},
    {"window", "toggle_maximize"},
    {"window", "unmaximize"},
    {"window", "unminimize"},
};

// The folders the fs commands "exists" and "rename" may also reach.
constexpr std::string_view kAppSpecificPaths[] = {"$APPDATA/**", "$RESOURCE/**"};

// The addresses the http commands may reach: any plain-http address (the local model servers
// the page talks to) and the maker's static-content host.
constexpr std::string_view kHttpUrls[] = {
    "http://*:*/*",
    "http://*:*/api/chat",
    "http://*:*/api/tags",
    "http://*:*/api/show",
    "http://*:*/api/delete",
    "http://*:*/api/pull",
    settings::kStaticContentUrlPattern,
};

// Source row for one entry of AccessTable::command_scopes. It only refers to its patterns;
// allow_entries makes the copies the table owns.
struct CommandScopeSpec {
  // Has to differ from row to row, since a later row with the same id would replace the earlier
  // one in the map.
  uint64_t id;
  // Given to every entry made from this row, so one row cannot mix paths and URLs.
  std::string_view key;
  std::span<const std::string_view> allow;
};

// Ids 1 and 2 serve fs "rename" and "exists", 3 to 6 the four http commands. Rows may share a
// pattern array, yet each id gets its own ScopeEntries, so one command can be given another list
// by pointing its row elsewhere.
constexpr CommandScopeSpec kCommandScopes[] = {
    {1, "path", kAppSpecificPaths}, {2, "path", kAppSpecificPaths}, {3, "url", kHttpUrls},
    {4, "url", kHttpUrls},          {5, "url", kHttpUrls},          {6, "url", kHttpUrls},
};

// The global scope of the fs plugin: a variable alone is that folder, "/*" its entries, "/**"
// everything below it.
constexpr std::string_view kFsGlobalPaths[] = {
    "$HOME",      "$HOME/**",      "$DOWNLOAD", "$DOWNLOAD/*", "$DOCUMENT", "$DOCUMENT/*",
    "$DESKTOP",   "$DESKTOP/*",    "$TEMP",     "$TEMP/**",    "$APPCACHE", "$APPCACHE/**",
    "$APPCONFIG", "$APPCONFIG/**", "$APPDATA",  "$APPDATA/**", "$RESOURCE", "$RESOURCE/**",
    "$APPDATA/*", "$CACHE",        "$CACHE/**", "$CACHE/*",
};

// Keeps the order of the values and leaves the deny list empty, so the scopes built from it hold
// allow entries only.
ScopeEntries allow_entries(std::string_view key, std::span<const std::string_view> values) {
  ScopeEntries entries;
  for (std::string_view value : values)
    entries.allow.push_back({std::string(key), std::string(value)});
  return entries;
}

}  // namespace

AccessTable build_access_table() {
  // Compiled once, before the table exists, and then copied into each grant.
  const auto window = GlobPattern::compile(kWindowLabel, GlobPattern::Mode::kLabel);
  if (!window) throw std::logic_error("window label pattern does not compile");
  AccessTable table;
  for (const GrantSpec& spec : kGrants) {
    CommandGrant grant;
    // Webviews stay empty and origin keeps its kLocal default, so match_grants decides these
    // grants by the window label alone and gives a remote page none of them.
    grant.windows.push_back(*window);
    if (spec.scope != 0) grant.scope_id = spec.scope;
    // Callers of match_grants must spell the key in exactly this way, for example
    // "plugin:window|show", because the lookup compares whole strings.
    const std::string key = "plugin:" + std::string(spec.plugin) + "|" + std::string(spec.command);
    // The first grant of a key creates its list; further ones are appended, which gives the table
    // order that match_grants keeps.
    table.allowed[key].push_back(std::move(grant));
  }
  for (const CommandScopeSpec& spec : kCommandScopes) {
    table.command_scopes[spec.id] = allow_entries(spec.key, spec.allow);
  }
  // Filed under the bare plugin key, without the "plugin:" prefix that command keys carry.
  table.global_scopes["fs"] = allow_entries("path", kFsGlobalPaths);
  return table;
}

// The pointers lead into table.allowed, so they are good only while the table lives and its grant
// lists stay unchanged. An empty answer means the request is not permitted.
std::vector<const CommandGrant*> match_grants(const AccessTable& table, std::string_view key,
                                              std::string_view window_label,
                                              std::string_view webview_label,
                                              const RequestOrigin& origin) {
  // The presence of the key is enough to deny: the origin and labels inside the denied grants are
  // not looked at, and no allowed grant can outweigh it.
  if (table.denied.contains(key)) return {};
  const auto found = table.allowed.find(key);
  if (found == table.allowed.end()) return {};
  std::vector<const CommandGrant*> grants;
  for (const CommandGrant& grant : found->second) {
    // For a local request the URL is ignored. A remote one needs a remote grant that has a URL
    // pattern, so a remote grant without one admits no page.
    const bool origin_fits = grant.origin == origin.kind &&
                             (origin.kind == OriginKind::kLocal ||
                              (grant.remote_url && grant.remote_url->matches(origin.url)));
    // An empty pattern list fits no label; it does not mean "any label".
    const auto label_fits = [](const std::vector<GlobPattern>& patterns, std::string_view label) {
      for (const GlobPattern& p : patterns) {
        if (p.matches(label)) return true;
      }
      return false;
    };
    // One fitting label is enough. A grant with windows {"main"} and no webview patterns admits
    // every webview label in the window "main".
    if (origin_fits &&
        (label_fits(grant.webviews, webview_label) || label_fits(grant.windows, window_label))) {
      grants.push_back(&grant);
    }
  }
  return grants;
}

}  // namespace karvelo::shell
