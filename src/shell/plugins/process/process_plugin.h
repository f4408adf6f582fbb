// The process plugin: "exit" and "restart" end the application in the orderly way (the main
// loop stops, the shutdown runs, the output is flushed); a restart then starts the same
// executable with the same arguments in place of this process. Commands run on the main thread;
// restart_if_requested() is for the end of main.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/router.h"
#include "shell/shell_app.h"

namespace karvelo::shell {

class ProcessRestart {
 public:
  // Remembers this process's executable (/proc/self/exe, read now, so that an update that has
  // swapped the install folder is what starts) and its arguments.
  ProcessRestart(int argc, char** argv);

  void request() { requested_ = true; }
  bool requested() const { return requested_; }
  const std::filesystem::path& executable() const { return executable_; }

  // When a restart was requested: replaces this process with the executable and its
  // arguments. Answers only when it was not requested, or when starting failed (the reason is
  // written on standard error).
  void restart_if_requested() const;

 private:
  std::atomic<bool> requested_{false};
  std::filesystem::path executable_;
  std::vector<std::string> args_;
};

// Adds "plugin:process|exit" ({"code": a whole number, default 0}) and
// "plugin:process|restart" (no arguments); both resolve null and then end the application.
void add_process_plugin(Router& router, ShellApp& app, ProcessRestart& restart);

}  // namespace karvelo::shell
