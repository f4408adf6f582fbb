// The life of the process once the shell runs: the set-up hook and its start-up tasks, the
// window's close request, the final exit event and the shutdown task.
#pragma once

#include <functional>
#include <stop_token>

#include "app/app_handle.h"
#include "app/temporary_journal.h"

namespace karvelo::app {

// The shutdown signal, registered as managed state by init_model_store and cancelled only by
// shutdown_app. Its waiter prints "cloned_token.cancelled" when it is cancelled.
class ShutdownToken {
 public:
  ShutdownToken();
  void cancel() { source_.request_stop(); }
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::stop_callback<std::function<void()>> waiter_;
};

// The token of the ShutdownToken registered in `handle`'s state, or one that is never stopped
// when none is (start-up failed, or a process without one).
std::stop_token shutdown_token(AppHandle& handle);

// A start-up task that the set-up hook starts on the shell's pool (init_database lives with
// the store, which this layer cannot see).
using StartupTask = std::function<void(AppHandle&)>;

// The set-up hook: makes the application-data folder private and journals the process's
// temporaries under it, then starts the sweep of what killed processes left
// (sweep_journaled_temporaries within `sweep_scope`), `init_database` and init_model_store on
// `handle`'s pool without waiting, and returns. `handle` outlives the tasks.
void setup_app(AppHandle& handle, StartupTask init_database, TemporaryScope sweep_scope);

// Creates "models" under the application-data folder and registers ShutdownToken, with a
// waiter that prints "cloned_token.cancelled" when it is cancelled. On failure writes
// "failed to get app_data_dir" or "Could not create data directory" (and the cause) to
// standard error and registers nothing.
void init_model_store(AppHandle& handle);

// The window's close request: prints "window is closing" and asks the application to exit
// with code 0.
void handle_close_requested(AppHandle& handle);

// The final exit event of the event loop: starts shutdown_app and prints "exit".
void handle_exit(AppHandle& handle);

// Cancels ShutdownToken when it is registered and runs the shutdown actions of the managed
// state (closing the database pool among them), skipping what is not registered.
void shutdown_app(AppHandle& handle);

// Creates `dir` with its missing parents when nothing exists at that path; something that
// exists already, of whatever kind, is left as it is. Answers false when creating fails.
bool ensure_folder(const std::filesystem::path& dir, std::error_code& error);

}  // namespace karvelo::app
