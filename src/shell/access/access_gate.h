// The request gate: decides, for every command request from the page, whether it is refused,
// goes to a plugin (with the grants that admitted it and its paths resolved), or goes to the
// program's command dispatch. Own commands (names without "plugin:") from a local page pass
// unchecked; a remote page reaches no command without a grant. Immutable after construction;
// check() is safe from any thread at once.
#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access/access_scope.h"
#include "shell/access/access_table.h"
#include "shell/access/chosen_paths.h"
#include "shell/access/granted_path.h"

namespace karvelo::shell {

// What a scope check needs of a request's arguments, taken out by the front end: every path
// an fs command acts on (absolute, as the page sent it: "path", or "fromPath" and "toPath", or
// "oldPath" and "newPath", or each of "paths") and every URL an http command requests
// ("clientConfig"."url" of fetch).
struct ScopeArguments {
  std::span<const std::string_view> paths;
  std::span<const std::string_view> urls;
};

struct GateRequest {
  std::string_view command;  // "plugin:window|show", or an own command's name
  std::string_view window_label;
  std::string_view webview_label;
  RequestOrigin origin;
  ScopeArguments arguments;
};

struct GateDecision {
  enum class Route {
    kRefused,   // the page's call fails with `refusal`; nothing runs
    kPlugin,    // the plugin `plugin` runs `command_name`
    kDispatch,  // an own command, for dispatch_command
  };
  Route route = Route::kRefused;
  std::string refusal;
  std::string_view plugin;  // views into GateRequest::command
  std::string_view command_name;
  std::vector<const CommandGrant*> grants;  // that admitted the request, in table order
  // The arguments' paths, in order, made absolute with "." and ".." and symbolic links resolved;
  // the fs plugin must act on these and not on the texts the page sent.
  std::vector<std::filesystem::path> resolved_paths;
  // For an own command of kOwnPathArguments: the files it may read, in the order of its
  // arguments' paths. The command reads these and not the texts the page sent.
  std::vector<GrantedPath> granted_files;
};

// The parts of "plugin:" + plugin + "|" + command (the command ends at a further "|", if any);
// nothing for a name without the "plugin:" prefix.
struct PluginCommandName {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommandName> parse_plugin_command(std::string_view name);

// An own command of the program that reads a file the page names, and where its arguments name
// it: the member `key` of the object argument `argument`. The gate checks that path as it
// checks an fs read of it (the fs read scope, or a file the user picked in the open dialog),
// and the command reads only the GrantedPath the gate made of it: a command left out here
// gets none, and so reads nothing.
struct OwnPathArgument {
  std::string_view command;
  std::string_view argument;
  std::string_view key;
};
inline constexpr OwnPathArgument kOwnPathArguments[] = {
    {"copy_custom_model", "param", "filename"},
};

// "Command " + key + " not allowed by ACL".
std::string acl_refusal(std::string_view key);

class AccessGate {
 public:
  // Compiles the table's scopes against `folders`. Throws std::logic_error when an entry of
  // the (fixed) table does not compile. The fs commands may also act on what `chosen`
  // permits (when given; it must outlive the gate) outside the scopes.
  AccessGate(AccessTable table, const FsScopeFolders& folders, const ChosenPaths* chosen = nullptr);

  // The gate of tests of the plugins alone: every command of a local page is admitted, and
  // every path that resolves passes (resolved as any gate does). Defined by the test support
  // alone (tests/support/admitting_gate.cpp): the program links no gate that admits all.
  static const AccessGate& admitting_all();

  // In order: the grants of the request's key for its window, webview and origin; a plugin
  // command, any command of a remote page (or, were own commands checked, any command) without
  // one is refused with
  // acl_refusal(key); an fs command is refused with "path not allowed by the fs scope: " + path
  // for a path that is relative or outside its scopes once resolved (every path when no scope
  // applies to it; "Command " + key + " needs a path" when it acts on paths and none was
  // given), an http command with "url not allowed by the http scope: " + url; an own command
  // of kOwnPathArguments is checked as an fs read of its path; otherwise a plugin command goes
  // to its plugin, an own command to dispatch.
  GateDecision check(const GateRequest& request) const;

  const AccessTable& table() const { return table_; }

 private:
  struct AdmitAll {};
  explicit AccessGate(AdmitAll);
  GateDecision check_scopes(const GateRequest& request, GateDecision decision) const;
  GateDecision check_own_paths(const GateRequest& request, GateDecision decision) const;

  AccessTable table_;
  bool admits_all_ = false;
  std::map<uint64_t, CompiledScope> command_scopes_;
  std::map<std::string, CompiledScope, std::less<>> global_scopes_;
  const ChosenPaths* chosen_;
};

// The refusal for a plugin command that is granted but that this build has no plugin for:
// "Command " + key + " is not available in this build".
std::string unavailable_refusal(std::string_view key);

}  // namespace karvelo::shell
