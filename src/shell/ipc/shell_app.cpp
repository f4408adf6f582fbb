// The shell's application handle; see shell_app.h.
#include "shell/ipc/shell_app.h"

namespace karvelo::shell {

// Forwards the handle's calls: events go to the bus, tasks to the pool, and the end of the program
// to the main loop. Members are built in the order the header declares them, so pool_ comes after
// the bus and the managed state and is destroyed before them.
ShellApp::ShellApp(app::AppPaths paths, GMainLoop* loop, std::size_t workers,
                   runtime::ThreadStarter start)
    : paths_(std::move(paths)),
      loop_(loop),
      main_thread_(g_main_loop_get_context(loop)),
      pool_(workers, std::move(start)) {}

bool ShellApp::emit(std::string_view event, std::string payload_json) {
  try {
    return bus_.emit(event, std::move(payload_json));
  } catch (...) {
    return false;  // the payload could not be stored for the listeners
  }
}

uint32_t ShellApp::listen(std::string event, app::EventHandler handler) {
  return bus_.listen(std::move(event), std::move(handler));
}

void ShellApp::unlisten(uint32_t id) { bus_.unlisten(id); }

void ShellApp::spawn(std::function<void()> task) { pool_.submit(std::move(task)); }

void ShellApp::spawn_long(std::function<void()> task) { pool_.submit_long(std::move(task)); }

void ShellApp::exit(int code) {
  // Stored before the quit is posted, so the code is already in place when the loop ends on this
  // request.
  exit_code_ = code;
  main_thread_.post([loop = loop_] { g_main_loop_quit(loop); });
}

}  // namespace karvelo::shell
