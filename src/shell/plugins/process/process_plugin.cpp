// The process plugin and the restart at the end of main; see process_plugin.h.
#include "shell/plugins/process/process_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/console.h"
#include "commands/arguments.h"

namespace karvelo::shell {

// Ends the process in order and, when asked, replaces it with a new image. The restart command
// only sets a flag and tells the app to exit; finish, called once the main loop has stopped, shuts
// down the pool, flushes the output and then acts on the flag. execve returns only on failure, so
// a successful restart never comes back to finish's caller.
ProcessRestart::ProcessRestart(int argc, char** argv) {
  std::error_code ec;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec && argc > 0) executable_ = argv[0];
  for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i]);
}

ProcessRestart::ProcessRestart(std::filesystem::path executable, std::vector<std::string> args)
    : executable_(std::move(executable)), args_(std::move(args)) {}

bool ProcessRestart::finish(runtime::TaskPool& pool, std::chrono::milliseconds budget) const {
  const bool joined = pool.shutdown(budget);
  // Flushed before the exec, which would discard whatever this process still has buffered.
  app::flush_console();
  restart_if_requested();
  return joined;
}

void ProcessRestart::restart_if_requested() const {
  if (!requested_) return;
  std::vector<char*> argv;
  for (const std::string& arg : args_) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // This environment, with the session (when there is one) in place of any inherited one.
  const std::string prefix = std::string(kHeadlessSessionVariable) + "=";
  // A named local, because envp keeps a pointer into its text until execve.
  const std::string session = session_ ? session_environment_entry(*session_) : std::string();
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    // The prefix ends in "=", so a variable whose name merely begins the same way is kept.
    if (!std::string_view(*entry).starts_with(prefix)) envp.push_back(*entry);
  }
  if (session_) envp.push_back(const_cast<char*>(session.c_str()));
  envp.push_back(nullptr);
  // The listening socket stays open across the exec (and only it): the port is never free.
  const int listener = session_ ? session_->listener : -1;
  if (listener >= 0) ::fcntl(listener, F_SETFD, 0);
  ::execve(executable_.c_str(), argv.data(), envp.data());
  // Reached only when execve failed: the close-on-exec flag goes back on, so a program started
  // later does not inherit the socket.
  if (listener >= 0) ::fcntl(listener, F_SETFD, FD_CLOEXEC);
  app::eprint_line("karvelo: restart failed: " + executable_.string() + ": " +
                   std::strerror(errno));
  app::flush_console();
}

void add_process_plugin(Router& router, ShellApp& app, ProcessRestart& restart) {
  router.add_plugin_command("plugin:process|exit",
                            [&app](const PageContext&, commands::CommandRequest& request) {
                              const commands::ArgumentReader args(request.name, request.payload);
                              const int code = args.find("code") ? args.id32("code") : 0;
                              // Answered before the exit is asked for, while the application is
                              // still running.
                              request.reply.resolve("null");
                              app.exit(code);
                            });
  router.add_plugin_command(
      "plugin:process|restart",
      [&app, &restart](const PageContext&, commands::CommandRequest& request) {
        // Set before app.exit, so the request is already in place when finish looks at it.
        restart.request();
        request.reply.resolve("null");
        app.exit(0);
      });
}

}  // namespace karvelo::shell
