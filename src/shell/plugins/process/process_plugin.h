// The process plugin: "exit" and "restart" end the application in the orderly way (the main
// loop stops, the shutdown runs, the output is flushed); a restart then starts the same
// executable with the same arguments in place of this process, also when a task outlives the
// shutdown's wait (the new image ends it). Commands run on the main thread; finish() is for
// the end of main.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task_pool.h"
#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"
#include "shell/plugins/process/restart_session.h"

namespace karvelo::shell {

class ProcessRestart {
 public:
  // Remembers this process's executable (/proc/self/exe, read now, so that an update that has
  // swapped the install folder is what starts) and its arguments.
  ProcessRestart(int argc, char** argv);
  // `executable` with the arguments `args` (the first is the program's name).
  ProcessRestart(std::filesystem::path executable, std::vector<std::string> args);

  void request() { requested_ = true; }
  bool requested() const { return requested_; }
  const std::filesystem::path& executable() const { return executable_; }

  // The headless front end's session, handed on to the restarted process (see
  // restart_session.h); its listener must stay open until finish(). Called on the main thread
  // before the main loop runs.
  void keep_session(HeadlessSession session) { session_ = std::move(session); }

  // The end of the process once the main loop has stopped: waits up to `budget` for the pool's
  // tasks, flushes the output and, when a restart was requested, replaces this process with the
  // executable and its arguments whether or not every task ended. Answers (only when no
  // restart was requested, or starting failed, the reason then written on standard error)
  // whether every task ended.
  bool finish(runtime::TaskPool& pool, std::chrono::milliseconds budget) const;

 private:
  void restart_if_requested() const;

  std::atomic<bool> requested_{false};
  std::optional<HeadlessSession> session_;
  std::filesystem::path executable_;
  std::vector<std::string> args_;
};

// Adds "plugin:process|exit" ({"code": a whole number, default 0}) and
// "plugin:process|restart" (no arguments); both resolve null and then end the application.
void add_process_plugin(Router& router, ShellApp& app, ProcessRestart& restart);

}  // namespace karvelo::shell
