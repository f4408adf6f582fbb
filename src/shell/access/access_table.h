// The access table: which plugin commands of the window shell the page may send, from which
// window and kind of page, and the scope entries (paths, URLs) the plugins apply to them. Built
// once from literal data while the application context is built, read-only afterwards and safe
// to read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access/access_glob.h"
#include "shell/access/access_url_pattern.h"

namespace karvelo::shell {

enum class OriginKind {
  kLocal,   // a page the shell serves from the embedded store
  kRemote,  // any other page, named by its URL
};

// Where a request comes from, as the front end (never the page) determines it.
struct RequestOrigin {
  OriginKind kind = OriginKind::kLocal;
  std::string_view url;  // the sending page's URL, for kRemote
};

// One permission for a command key.
struct CommandGrant {
  OriginKind origin = OriginKind::kLocal;
  std::optional<UrlPattern> remote_url;  // for kRemote: the pages it admits
  std::vector<GlobPattern> windows;      // label patterns of the sending window
  std::vector<GlobPattern> webviews;     // label patterns of the sending webview
  std::optional<uint64_t> scope_id;      // an entry of AccessTable::command_scopes
};

// One scope entry: a map with one key, {"path": "$APPDATA/**"} or {"url": "http://*:*/*"}.
struct ScopeEntry {
  std::string key;
  std::string value;
};

struct ScopeEntries {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct AccessTable {
  using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
  GrantMap allowed;  // command key ("plugin:window|show") to its grants
  GrantMap denied;
  std::map<uint64_t, ScopeEntries> command_scopes;
  std::map<std::string, ScopeEntries, std::less<>> global_scopes;  // by plugin key ("fs")
  // Whether the program's own commands need a grant too; only a permission manifest of the
  // application itself would set it, and the program has none.
  bool own_commands_checked = false;
};

// The program's table: 132 plugin command keys granted to the window "main" from local pages,
// the six command scopes of fs "rename" and "exists" and the four http commands, and the global
// fs scope. Throws std::logic_error if a pattern of that fixed data does not compile.
AccessTable build_access_table();

// The grants of `key` that admit the request, in table order; none when the key is denied or
// not allowed. A grant admits it when its origin kind fits (a remote grant also needs its URL
// pattern to match origin.url) and a webview pattern matches `webview_label` or a window
// pattern matches `window_label`.
std::vector<const CommandGrant*> match_grants(const AccessTable& table, std::string_view key,
                                              std::string_view window_label,
                                              std::string_view webview_label,
                                              const RequestOrigin& origin);

}  // namespace karvelo::shell
