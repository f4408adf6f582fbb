// The window and app plugins; see window_plugin.h.
#include "shell/plugins/window/window_plugin.h"

#include "json/writer.h"

namespace karvelo::shell {
namespace {

using WindowAction = void (WindowHost::*)();

// Maps the page's window and app commands onto plain calls. Each window command is a row that
// pairs a name with a WindowHost method; registration turns the rows into router commands that
// check the target window, call the method and answer null. The app commands answer fixed texts,
// and a small helper writes the payload for resize events.
struct WindowCommand {
  const char* name;
  WindowAction action;
};

// Two names share toggle_maximize. A new command without arguments of its own needs only a row
// here.
constexpr WindowCommand kWindowCommands[] = {
    {"show", &WindowHost::show},
    {"minimize", &WindowHost::minimize},
    {"toggle_maximize", &WindowHost::toggle_maximize},
    {"internal_toggle_maximize", &WindowHost::toggle_maximize},
    {"close", &WindowHost::close},
    {"start_dragging", &WindowHost::start_dragging},
};

}  // namespace

// The handlers keep a reference to the host, so it must outlive the router's use of them.
void add_window_plugin(Router& router, WindowHost& host) {
  for (const auto& command : kWindowCommands) {
    router.add_plugin_command(std::string("plugin:window|") + command.name,
                              [&host, action = command.action](const PageContext& page,
                                                               commands::CommandRequest& request) {
                                const commands::ArgumentReader args(request.name, request.payload);
                                // A label that is absent or not a string falls back to the calling
                                // page's own window, so {} sent from "main" acts on "main".
                                const json::JsonValue* label = args.find("label");
                                const std::string& target =
                                    label && label->kind() == json::JsonValue::Kind::kString
                                        ? label->as_string()
                                        : page.window_label;
                                // Checked before the host is touched, so a refused command has no
                                // effect.
                                if (target != "main") {
                                  request.reply.reject_text("window not found");
                                  return;
                                }
                                (host.*action)();
                                request.reply.resolve("null");
                              });
  }
}

// Each handler owns its text and encodes it as a JSON string on every call.
void add_app_plugin(Router& router, std::string name, std::string version) {
  router.add_plugin_command(
      "plugin:app|name",
      [name = std::move(name)](const PageContext&, commands::CommandRequest& request) {
        request.reply.resolve(json::to_json(name));
      });
  router.add_plugin_command(
      "plugin:app|version",
      [version = std::move(version)](const PageContext&, commands::CommandRequest& request) {
        request.reply.resolve(json::to_json(version));
      });
}

// For 800 by 600 the result is {"width":800,"height":600}.
std::string window_size_payload(int width, int height) {
  json::Writer w;
  w.begin_object().key("width").integer(width).key("height").integer(height).end_object();
  return std::move(w).take();
}

}  // namespace karvelo::shell
