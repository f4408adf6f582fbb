// The shell's application handle: folders, the event bus, managed state, the task pool and the
// main loop. One per process; every member is safe from any thread.
#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>

#include "app/app_handle.h"
#include "runtime/task_pool.h"
#include "shell/ipc/event_bus.h"
#include "shell/ipc/main_thread.h"

namespace karvelo::shell {

class ShellApp final : public app::AppHandle {
 public:
  // `loop` is the main loop that exit() ends; it must outlive the ShellApp. The pool's threads
  // start through `start` (none: std::thread).
  ShellApp(app::AppPaths paths, GMainLoop* loop, std::size_t workers = 0,
           runtime::ThreadStarter start = {});

  const app::AppPaths& paths() const override { return paths_; }
  bool emit(std::string_view event, std::string payload_json) override;
  uint32_t listen(std::string event, app::EventHandler handler) override;
  void unlisten(uint32_t id) override;
  app::ManagedState& state() override { return state_; }
  void spawn(std::function<void()> task) override;
  void spawn_long(std::function<void()> task) override;
  void exit(int code) override;

  EventBus& bus() { return bus_; }
  MainThread& main_thread() { return main_thread_; }
  runtime::TaskPool& pool() { return pool_; }
  // The code passed to exit(), once the loop has been asked to end.
  int exit_code() const { return exit_code_; }

 private:
  app::AppPaths paths_;
  GMainLoop* loop_;
  MainThread main_thread_;
  EventBus bus_;
  app::ManagedState state_;
  runtime::TaskPool pool_;
  std::atomic<int> exit_code_{0};
};

}  // namespace karvelo::shell
