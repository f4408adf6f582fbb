// A fake shell for tests that need an application handle without a main loop: events go to a
// real event bus and are also recorded, tasks run on a small pool, folders are temporary.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "runtime/task_pool.h"
#include "shell/ipc/event_bus.h"
#include "support/temp_folder.h"

namespace karvelo::testing {

class FakeApp final : public app::AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  // How many workers the task pool starts with.
  static constexpr std::size_t kWorkers = 4;

  // The pool's threads start through `start` (none: std::thread).
  explicit FakeApp(std::filesystem::path root = {}, runtime::ThreadStarter start = {});
  ~FakeApp() override;

  const app::AppPaths& paths() const override { return paths_; }
  // Changes the folders and language; only while no task uses them.
  app::AppPaths& mutable_paths() { return paths_; }
  bool emit(std::string_view event, std::string payload_json) override;
  uint32_t listen(std::string event, app::EventHandler handler) override {
    return bus_.listen(std::move(event), std::move(handler));
  }
  void unlisten(uint32_t id) override { bus_.unlisten(id); }
  app::ManagedState& state() override { return state_; }
  void spawn(std::function<void()> task) override { pool_.submit(std::move(task)); }
  void spawn_long(std::function<void()> task) override { pool_.submit_long(std::move(task)); }
  void exit(int code) override { exit_code_ = code; }

  std::vector<Event> events() const;
  // How many back-end listeners `event` has.
  std::size_t listener_count(std::string_view event) const { return bus_.listener_count(event); }
  // Waits for every queued and running task.
  void drain() { pool_.shutdown(); }
  int exit_code() const { return exit_code_; }

 private:
  std::optional<TempFolder> own_root_;  // when no root was given
  app::AppPaths paths_;
  app::ManagedState state_;
  shell::EventBus bus_;
  mutable std::mutex mutex_;  // guards events_
  std::vector<Event> events_;
  int exit_code_ = -1;
  runtime::TaskPool pool_;
};

}  // namespace karvelo::testing
