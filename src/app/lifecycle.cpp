// Set-up, close and shutdown; see lifecycle.h. The hooks run on the main thread, the tasks on
// the shell's pool.
#include "app/lifecycle.h"

#include <filesystem>
#include <memory>

#include "app/console.h"
#include "app/paths.h"
#include "app/temporary_journal.h"

namespace karvelo::app {

// The waiter is a callback on the flag rather than a task parked on a pool worker.
ShutdownToken::ShutdownToken()
    : waiter_(source_.get_token(), [] { print_line("cloned_token.cancelled"); }) {}

std::stop_token shutdown_token(AppHandle& handle) {
  const auto token = handle.state().get<ShutdownToken>();
  return token ? token->token() : std::stop_token();
}

bool ensure_folder(const std::filesystem::path& dir, std::error_code& error) {
  error.clear();
  if (std::filesystem::symlink_status(dir, error).type() != std::filesystem::file_type::not_found) {
    return !error;
  }
  error.clear();
  std::filesystem::create_directories(dir, error);
  return !error;
}

void setup_app(AppHandle& handle, StartupTask init_database, TemporaryScope sweep_scope) {
  // The chats and models are the user's alone: the folder is made private before either task
  // creates a sub-folder in it.
  if (const auto& data_dir = handle.paths().app_data_dir; !data_dir.empty()) {
    std::error_code error;
    if (!ensure_private_folder(data_dir, error)) {
      eprint_line("Could not make the application-data folder private: " + error.message());
    }
    journal_temporaries_under(data_dir);
    handle.spawn([&handle, scope = std::move(sweep_scope)] {
      sweep_journaled_temporaries(handle.paths().app_data_dir, scope);
    });
  }
  handle.spawn([&handle, init_database = std::move(init_database)] { init_database(handle); });
  handle.spawn([&handle] { init_model_store(handle); });
}

void init_model_store(AppHandle& handle) {
  const auto& data_dir = handle.paths().app_data_dir;
  if (data_dir.empty()) {
    eprint_line("failed to get app_data_dir");
    return;
  }
  std::error_code error;
  if (!ensure_folder(data_dir / "models", error)) {
    eprint_line("Could not create data directory: " + error.message());
    return;
  }
  handle.state().manage(std::make_shared<ShutdownToken>());
}

void handle_close_requested(AppHandle& handle) {
  print_line("window is closing");
  handle.exit(0);
}

void handle_exit(AppHandle& handle) {
  handle.spawn([&handle] { shutdown_app(handle); });
  print_line("exit");
}

void shutdown_app(AppHandle& handle) {
  if (auto token = handle.state().get<ShutdownToken>()) token->cancel();
  for (auto& action : handle.state().take_shutdown_actions()) action();
}

}  // namespace karvelo::app
