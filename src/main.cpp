// Process entry of Karvelo: run_app sets up the environment and the logger, builds the
// application context on a thread of its own, builds the shell, registers every command,
// opens the window (or, without a display, the headless front end) and runs the GLib main
// loop on the main thread until the application exits.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/allocator.h"
#include "app/console.h"
#include "app/descriptor_limit.h"
#include "app/dotenv.h"
#include "app/large_stack_thread.h"
#include "app/lifecycle.h"
#include "app/logger.h"
#include "commands/command_table.h"
#include "commands/utility_commands.h"
#include "fetch/fetch_commands.h"
#include "hub/hub_commands.h"
#include "llama/llama_commands.h"
#include "llama/model_check_process.h"
#include "llama/template_test_seams.h"
#include "models/model_commands.h"
#include "net/http/http_test_seams.h"
#include "net/updater_fetch/updater_fetch.h"
#include "shell/access/access_gate.h"
#include "shell/assets/asset_resolver.h"
#include "shell/context/app_context.h"
#include "shell/desktop/desktop_front_end.h"
#include "shell/headless/headless_server.h"
#include "shell/headless/headless_window.h"
#include "shell/ipc/callback_guard.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"
#include "shell/plugins/clipboard/clipboard_plugin.h"
#include "shell/plugins/dialog/dialog_plugin.h"
#include "shell/plugins/fs/fs_plugin.h"
#include "shell/plugins/fs/sweep_scope.h"
#include "shell/plugins/os/os_plugin.h"
#include "shell/plugins/process/process_plugin.h"
#include "shell/plugins/shell/shell_open.h"
#include "shell/plugins/updater/updater_plugin.h"
#include "shell/plugins/window/window_plugin.h"
#include "store/init_database.h"
#include "store/store_commands.h"

namespace karvelo {
namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStackBytes = 8u << 20;
// How long the exit waits for running tasks before it leaves without them.
constexpr auto kShutdownBudget = std::chrono::seconds(3);

struct Options {
  bool headless = false;
  uint16_t port = 0;
  // Test options, never set by the page: dialogs answered from a script file, and addresses
  // that the shell plugin would open printed in place of being launched.
  std::filesystem::path test_dialog_script;
  bool test_record_launches = false;
  std::filesystem::path test_page_script;  // run in the desktop window's page once it loads
  // The HTTP client's test seams (loopback TLS authorities, pinned names): only from here.
  net::HttpTestSeams test_http;
  // The chat template's work budget in steps, in place of the one its messages give.
  llama::TemplateTestSeams test_template;
};

[[noreturn]] void fail_startup(std::string_view text) {
  app::eprint_line(std::string("karvelo: ") + std::string(text));
  app::flush_console();
  std::_Exit(kStartupFailure);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--port" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (ec != std::errc() || end != value.data() + value.size()) {
        fail_startup("--port needs a number from 0 to 65535");
      }
    } else if (arg == "--test-dialog-script" && i + 1 < argc) {
      options.test_dialog_script = argv[++i];
    } else if (arg == "--test-page-script" && i + 1 < argc) {
      options.test_page_script = argv[++i];
    } else if (arg == "--test-ca-file" && i + 1 < argc) {
      options.test_http.ca_file = argv[++i];
    } else if (arg == "--test-resolve" && i + 1 < argc) {
      options.test_http.resolve.emplace_back(argv[++i]);
    } else if (arg == "--test-template-steps" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      std::uint64_t& steps = options.test_template.work;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), steps);
      if (ec != std::errc() || end != value.data() + value.size() || steps == 0) {
        fail_startup("--test-template-steps needs a number of steps above 0");
      }
    } else if (arg == "--test-record-launches") {
      options.test_record_launches = true;
    } else {
      fail_startup("usage: karvelo [--headless] [--port N]");
    }
  }
  return options;
}

bool display_available() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

const shell::WindowConfig& main_window(const shell::ApplicationContext& context) {
  for (const auto& window : context.config.windows) {
    if (window.label == "main") return window;
  }
  fail_startup("Error building app: the configuration has no window \"main\"");
}

gboolean on_termination_signal(gpointer app) noexcept {
  shell::guard_callback("karvelo::shell", [app] {
    app::handle_close_requested(*static_cast<shell::ShellApp*>(app));
  });
  return G_SOURCE_CONTINUE;
}

int run_app(int argc, char** argv) {
  // The environment and the allocator are settled before any thread exists.
  app::configure_allocator();
  // Before anything opens descriptors: the connections, models and downloads share them.
  app::raise_descriptor_limit();
  setenv(app::kLogFilterVariable, "debug", 1);
  shell::allow_shared_memory_in_web_process();
  app::init_console();
  if (!app::install_logger()) fail_startup("Unable to install global subscriber");
  // Before .env is read: only a restart of this program hands on the page's session.
  const std::optional<shell::HeadlessSession> session = shell::take_restart_session();
  std::error_code cwd_error;
  app::load_dotenv(std::filesystem::current_path(cwd_error));
  Options options = parse_options(argc, argv);

  std::optional<shell::ApplicationContext> context;
  switch (app::run_on_large_stack("context-builder", kContextStackBytes,
                                  [&] { context.emplace(shell::build_application_context()); })) {
    case app::LargeStackRun::kReturned:
      break;
    case app::LargeStackRun::kNotStarted:
      fail_startup("unable to create thread with 8MiB stack");
    case app::LargeStackRun::kEndedAbnormally:
      fail_startup("the generated application context failed while it was being created");
  }

  const app::AppPaths paths = app::AppPaths::from_environment();
  // GTK serves the clipboard and the file chooser in either front end when there is a display.
  const bool has_display = display_available() && gtk_init_check(nullptr, nullptr);
  const bool desktop = !options.headless && has_display;
  // Declared before the application, so that the loop is released after everything that uses it.
  const shell::GlibPtr<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(nullptr, FALSE));
  auto shell_app = std::make_shared<shell::ShellApp>(paths, loop.get());
  const auto test_http = std::make_shared<net::HttpTestSeams>(std::move(options.test_http));
  shell_app->state().manage(test_http);
  shell_app->state().manage(std::make_shared<llama::TemplateTestSeams>(options.test_template));

  commands::CommandTable table;
  commands::register_utility_commands(table);
  store::register_store_commands(table);
  models::register_model_commands(table);
  llama::register_llama_commands(table);
  hub::register_hub_commands(table);
  fetch::register_fetch_commands(table);
  const shell::AssetResolver assets(context->assets);
  shell::ChosenPaths chosen_paths;
  const shell::AccessGate gate(context->access, shell::FsScopeFolders::from_app_paths(paths),
                               &chosen_paths);
  shell::Router router(*shell_app, table, gate);
  shell::add_event_plugin(router, *shell_app);
  shell::add_app_plugin(router, context->config.product_name, context->config.version);
  std::unique_ptr<shell::DialogProvider> dialogs;
  try {
    dialogs = !options.test_dialog_script.empty()
                  ? shell::make_scripted_dialog_provider(options.test_dialog_script)
              : has_display ? shell::make_native_dialog_provider()
                            : shell::make_no_display_dialog_provider();
  } catch (const std::exception& e) {
    fail_startup(e.what());
  }
  shell::add_dialog_plugin(router, *dialogs, chosen_paths);
  shell::add_clipboard_plugin(router, has_display);
  shell::add_shell_plugin(router, chosen_paths,
                          options.test_record_launches ? shell::make_recording_launcher()
                                                       : shell::launch_default_for_uri);
  shell::add_os_plugin(router, shell::read_os_info());
  shell::ProcessRestart restart(argc, argv);
  const shell::KeptFiles kept{
      shell::ProgramFiles::of_this_process(paths.resource_dir, restart.executable()),
      shell::DatabaseFiles(store::database_file(paths.app_data_dir))};
  shell::add_fs_plugin(router, *shell_app, kept);
  shell::add_process_plugin(router, *shell_app, restart);
  shell::UpdaterConfig updater{
      context->config.updater.endpoints.front(),
      context->config.updater.pubkey,
      context->package.version,
      shell::updater_target(),
      paths.resource_dir,
      {restart.executable().filename().string(), std::string(llama::kModelCheckHelper)}};
  shell::add_updater_plugin(
      router, *shell_app, std::move(updater),
      [test_http](const shell::UpdateFetchRequest& request, const shell::UpdateFetchSink& sink) {
        return net::fetch_update_file(request, sink, *test_http);
      });

  std::unique_ptr<shell::WindowHost> window;
  std::unique_ptr<shell::HeadlessServer> server;
  if (desktop) {
    // A restart that finds a display again serves no page over loopback.
    if (session && session->listener >= 0) ::close(session->listener);
    auto front = std::make_unique<shell::DesktopFrontEnd>(
        *shell_app, router, assets, main_window(*context), context->default_icon,
        paths.app_data_dir / "webview");
    if (!options.test_page_script.empty()) {
      std::ifstream script(options.test_page_script);
      if (!script) fail_startup("cannot read the page script " + options.test_page_script.string());
      front->set_test_script(std::string(std::istreambuf_iterator<char>(script), {}));
    }
    front->open();
    window = std::move(front);
  } else {
    if (!options.headless) {
      app::print_line("karvelo: no display; serving the page on the headless front end");
    }
    server = std::make_unique<shell::HeadlessServer>(*shell_app, router, &assets);
    const shell::StartResult started =
        session ? server->start(session->port, {session->token, session->channel_key},
                                session->listener)
                : server->start(options.port);
    if (!started) fail_startup("Error building app: " + started.error().message());
    restart.keep_session(
        {server->port(), server->token(), server->channel_key(), server->listening_fd()});
    app::print_line("karvelo: listening on " + server->page_url());
    window = std::make_unique<shell::HeadlessWindow>(*shell_app);
  }
  shell::add_window_plugin(router, *window);

  g_unix_signal_add(SIGINT, &on_termination_signal, shell_app.get());
  g_unix_signal_add(SIGTERM, &on_termination_signal, shell_app.get());
  app::setup_app(*shell_app, store::init_database, shell::page_write_scope(gate, kept));

  g_main_loop_run(loop.get());
  if (server) server->stop_accepting();
  app::handle_exit(*shell_app);
  const int code = shell_app->exit_code();
  const bool joined = restart.finish(shell_app->pool(), kShutdownBudget);
  if (!joined) std::_Exit(code);  // a task outlived the budget: leave without destructors
  return code;
}

}  // namespace
}  // namespace karvelo

int main(int argc, char** argv) { return karvelo::run_app(argc, argv); }
