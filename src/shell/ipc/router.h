// The request router of the shell: every request passes the access gate; plugin commands
// ("plugin:NAME|CMD") go to the shell's plugins, every other name to dispatch_command. Runs on
// the main thread, one request at a time in arrival order.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command_table.h"
#include "shell/access/access_gate.h"
#include "shell/ipc/event_bus.h"
#include "shell/ipc/shell_app.h"

namespace karvelo::shell {

// Who sent a request: the page that receives its events, its window label and its origin,
// all assigned by the front end, never taken from the page.
struct PageContext {
  std::weak_ptr<PageSink> sink;
  std::string window_label = "main";
  RequestOrigin origin;
  // Set by the router for a plugin command that the gate admitted: the paths its arguments
  // name, resolved as the gate checked them. The fs plugin acts on these.
  std::vector<std::filesystem::path> resolved_paths = {};
};

using PluginCommand = std::function<void(const PageContext&, commands::CommandRequest&)>;

class Router {
 public:
  // `gate` must outlive the router; tests of the plugins alone pass AccessGate::admitting_all().
  Router(ShellApp& app, const commands::CommandTable& commands, const AccessGate& gate);

  // Adds the plugin command `key` ("plugin:event|listen").
  void add_plugin_command(std::string key, PluginCommand command);

  // Settles or hands on the request. A command the gate refuses is rejected with the gate's
  // text, a plugin command it grants that no plugin serves with unavailable_refusal; a name
  // that nothing handles is rejected with "Command " + name + " not found". An own command
  // that reads a file (kOwnPathArguments) runs with the files the gate granted as its grants
  // (a std::vector<GrantedPath>).
  void handle(const PageContext& page, commands::CommandRequest request);

 private:
  ShellApp& app_;
  const commands::CommandTable& commands_;
  const AccessGate& gate_;
  std::unordered_map<std::string, PluginCommand> plugins_;
};

// The path a raw body names in its URI-encoded header "path"; nothing when the header is
// absent or does not decode (or decodes to a NUL byte).
std::optional<std::string> raw_body_path(const commands::RawBody& body);

// The event plugin: listen, unlisten and emit for the page.
void add_event_plugin(Router& router, ShellApp& app);

}  // namespace karvelo::shell
