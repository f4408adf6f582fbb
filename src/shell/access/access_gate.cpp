// The request gate over the access table; see access_gate.h.
#include "shell/access/access_gate.h"

#include <algorithm>

namespace karvelo::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The fs commands that act on paths named in their arguments; the others act on the handle of
// a file opened before or on a watcher's id.
constexpr std::string_view kFsPathCommands[] = {
    "copy_file",
    "create",
    "exists",
    "lstat",
    "mkdir",
    "open",
    "read_dir",
    "read_file",
    "read_file_range",
    "read_text_file",
    "read_text_file_lines",
    "remove",
    "rename",
    "size",
    "stat",
    "truncate",
    "watch",
    "write_file",
    "write_file_range",
    "write_text_file",
};

// The fs commands that write a whole file, which may target a file the user chose in the save
// dialog, and those that only read, which may target a file the user chose in the open dialog.
constexpr std::string_view kFsWriteCommands[] = {"write_file", "write_file_range",
                                                 "write_text_file"};
constexpr std::string_view kFsReadCommands[] = {
    "exists",
    "lstat",
    "read_dir",
    "read_file",
    "read_file_range",
    "read_text_file",
    "read_text_file_lines",
    "size",
    "stat",
};

// The http commands that name the address they request; the others act on a request's id.
constexpr std::string_view kHttpUrlCommands[] = {"fetch"};

bool listed(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

GateDecision refused(std::string text) {
  GateDecision decision;
  decision.route = GateDecision::Route::kRefused;
  decision.refusal = std::move(text);
  return decision;
}

}  // namespace

std::optional<PluginCommandName> parse_plugin_command(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return std::nullopt;
  name.remove_prefix(kPluginPrefix.size());
  const size_t bar = name.find('|');
  if (bar == std::string_view::npos) return PluginCommandName{name, {}};
  std::string_view command = name.substr(bar + 1);
  return PluginCommandName{name.substr(0, bar), command.substr(0, command.find('|'))};
}

std::string acl_refusal(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::string unavailable_refusal(std::string_view key) {
  return "Command " + std::string(key) + " is not available in this build";
}

AccessGate::AccessGate(AccessTable table, const FsScopeFolders& folders, const ChosenPaths* chosen)
    : table_(std::move(table)), chosen_(chosen) {
  for (const auto& [id, entries] : table_.command_scopes) command_scopes_[id].add(entries, folders);
  for (const auto& [plugin, entries] : table_.global_scopes) {
    global_scopes_[plugin].add(entries, folders);
  }
}

GateDecision AccessGate::check(const GateRequest& request) const {
  auto grants = match_grants(table_, request.command, request.window_label, request.webview_label,
                             request.origin);
  const auto plugin = parse_plugin_command(request.command);
  // A page the shell does not serve as its own reaches no command without a grant, not even
  // one of the program's own.
  const bool needs_grant = !(admits_all_ && request.origin.kind == OriginKind::kLocal) &&
                           (plugin.has_value() || table_.own_commands_checked ||
                            request.origin.kind == OriginKind::kRemote);
  if (needs_grant && grants.empty()) return refused(acl_refusal(request.command));
  GateDecision decision;
  if (!plugin) {
    decision.route = GateDecision::Route::kDispatch;
    return check_own_paths(request, std::move(decision));
  }
  decision.route = GateDecision::Route::kPlugin;
  decision.plugin = plugin->plugin;
  decision.command_name = plugin->command;
  decision.grants = std::move(grants);
  return check_scopes(request, std::move(decision));
}

GateDecision AccessGate::check_scopes(const GateRequest& request, GateDecision decision) const {
  // The command scopes of the grants that admitted the request, then the plugin's global one.
  std::vector<const CompiledScope*> scopes;
  for (const CommandGrant* grant : decision.grants) {
    if (!grant->scope_id) continue;
    if (auto found = command_scopes_.find(*grant->scope_id); found != command_scopes_.end()) {
      scopes.push_back(&found->second);
    }
  }
  if (auto found = global_scopes_.find(decision.plugin); found != global_scopes_.end()) {
    scopes.push_back(&found->second);
  }
  const ScopeArguments& args = request.arguments;
  const bool fs_paths = decision.plugin == "fs" && listed(kFsPathCommands, decision.command_name);
  const bool http_urls =
      decision.plugin == "http" && listed(kHttpUrlCommands, decision.command_name);
  if (fs_paths && args.paths.empty()) {
    return refused("Command " + std::string(request.command) + " needs a path");
  }
  if (http_urls && args.urls.empty()) {
    return refused("Command " + std::string(request.command) + " needs a url");
  }
  if (scopes.empty() && !fs_paths && !http_urls) return decision;

  const auto passes = [&](auto match) {
    if (admits_all_) return true;
    bool allowed = false, denied = false;
    for (const CompiledScope* scope : scopes) {
      const CompiledScope::Match m = match(*scope);
      allowed = allowed || m.allowed;
      denied = denied || m.denied;
    }
    return allowed && !denied;
  };

  const bool fs = chosen_ && decision.plugin == "fs";
  const ChosenPaths::Use use =
      listed(kFsWriteCommands, decision.command_name)  ? ChosenPaths::Use::kWrite
      : listed(kFsReadCommands, decision.command_name) ? ChosenPaths::Use::kRead
                                                       : ChosenPaths::Use::kChange;
  for (std::string_view text : args.paths) {
    const auto path = resolve_scope_path(text);
    if (!path || !(passes([&](const CompiledScope& s) { return s.match_path(*path); }) ||
                   (fs && chosen_->permits(*path, use)))) {
      return refused("path not allowed by the fs scope: " + std::string(text));
    }
    decision.resolved_paths.push_back(*path);
  }
  for (std::string_view url : args.urls) {
    if (!passes([&](const CompiledScope& s) { return s.match_url(url); })) {
      return refused("url not allowed by the http scope: " + std::string(url));
    }
  }
  return decision;
}

GateDecision AccessGate::check_own_paths(const GateRequest& request, GateDecision decision) const {
  const auto reads =
      std::find_if(std::begin(kOwnPathArguments), std::end(kOwnPathArguments),
                   [&](const OwnPathArgument& own) { return own.command == request.command; });
  if (reads == std::end(kOwnPathArguments)) return decision;
  // Checked as the fs read the page could have asked for, from the same window and page.
  constexpr std::string_view kRead = "plugin:fs|read_file";
  GateDecision read;
  read.route = GateDecision::Route::kPlugin;
  read.plugin = "fs";
  read.command_name = "read_file";
  read.grants =
      match_grants(table_, kRead, request.window_label, request.webview_label, request.origin);
  if (read.grants.empty() && !admits_all_) {
    return refused("path not allowed by the fs scope: the page may read no file");
  }
  read = check_scopes(request, std::move(read));
  if (read.route == GateDecision::Route::kRefused) return read;
  for (std::filesystem::path& path : read.resolved_paths) {
    decision.granted_files.push_back(GrantedPath(std::move(path)));
  }
  return decision;
}

}  // namespace karvelo::shell
