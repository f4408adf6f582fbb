// The window "main" of the headless front end: there is nothing to show, so the window
// commands have no effect but close, which is the close request. Main thread only.
#pragma once

#include "app/lifecycle.h"
#include "shell/ipc/shell_app.h"
#include "shell/plugins/window/window_plugin.h"

namespace karvelo::shell {

class HeadlessWindow final : public WindowHost {
 public:
  explicit HeadlessWindow(ShellApp& app) : app_(app) {}
  void show() override {}
  void minimize() override {}
  void toggle_maximize() override {}
  void close() override { app::handle_close_requested(app_); }
  void start_dragging() override {}

 private:
  ShellApp& app_;
};

}  // namespace karvelo::shell
