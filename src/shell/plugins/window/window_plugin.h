// The window and app plugins of the page: the window commands act on the front end's window
// through WindowHost; the app commands answer the product's name and version. Registered on the
// router; run on the main thread.
#pragma once

#include <string>

#include "shell/ipc/router.h"

namespace karvelo::shell {

// The one window "main" as a front end shows it. Called on the main thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void show() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  // The close request, as the system's own close gesture makes it.
  virtual void close() = 0;
  virtual void start_dragging() = 0;
};

// The event a front end emits for each resize of the window "main", with the payload
// {"width":W,"height":H} in pixels.
inline constexpr std::string_view kWindowResizedEvent = "karvelo://resize";

// Adds "plugin:window|show", "minimize", "toggle_maximize", "internal_toggle_maximize", "close"
// and "start_dragging" (each resolves null) for the window "main"; another label is refused.
void add_window_plugin(Router& router, WindowHost& host);

// Adds "plugin:app|name" and "plugin:app|version".
void add_app_plugin(Router& router, std::string name, std::string version);

// The payload of kWindowResizedEvent.
std::string window_size_payload(int width, int height);

}  // namespace karvelo::shell
