// The request router of the shell: plugin commands ("plugin:NAME|CMD") go to the shell's
// plugins, every other name to dispatch_command. Runs on the main thread, one request at a
// time in arrival order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/command_table.h"
#include "shell/event_bus.h"
#include "shell/shell_app.h"

namespace karvelo::shell {

// Who sent a request: the page that receives its events, and its window label.
struct PageContext {
  std::weak_ptr<PageSink> sink;
  std::string window_label = "main";
};

using PluginCommand = std::function<void(const PageContext&, commands::CommandRequest&)>;

class Router {
 public:
  Router(ShellApp& app, const commands::CommandTable& commands);

  // Adds the plugin command `key` ("plugin:event|listen").
  void add_plugin_command(std::string key, PluginCommand command);

  // Settles or hands on the request; a name that nothing handles is rejected with
  // "Command " + name + " not found".
  void handle(const PageContext& page, commands::CommandRequest request);

 private:
  ShellApp& app_;
  const commands::CommandTable& commands_;
  std::unordered_map<std::string, PluginCommand> plugins_;
};

// The event plugin: listen, unlisten and emit for the page.
void add_event_plugin(Router& router, ShellApp& app);

}  // namespace karvelo::shell
