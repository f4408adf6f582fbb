// The in-process shell and headless server; see in_process_shell.h.
#include "support/in_process_shell.h"

#include <gtest/gtest.h>

#include "app/app_handle.h"
#include "app/descriptor_limit.h"
#include "commands/utility_commands.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/router.h"

namespace karvelo::testing {

// Starts a thread that builds the shell and its headless server and serves them from a GLib main
// loop until the destructor asks for the exit. The constructor blocks on a promise that run()
// fulfils after it has written the address fields, so the test thread can read them without a
// lock. run() owns the objects behind app_ and server_, so both pointers hold only until its inner
// block ends.
InProcessShell::InProcessShell(Options options) {
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread(
      [this, &ready, options = std::move(options)]() mutable { run(std::move(options), ready); });
  started.get();
}

InProcessShell::~InProcessShell() {
  app_->exit(0);
  thread_.join();
}

std::string InProcessShell::ipc_target() const {
  return "/ipc?token=" + token_ + "&key=" + channel_key_;
}

std::string InProcessShell::ipc_url() const {
  return "ws://127.0.0.1:" + std::to_string(port_) + ipc_target();
}

void InProcessShell::run(Options options, std::promise<void>& ready) {
  // As the application's start-up does.
  app::raise_descriptor_limit();
  const shell::GlibPtr<GMainContext, g_main_context_unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  shell::GlibPtr<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(context.get(), FALSE));
  {
    auto shell_app = std::make_shared<shell::ShellApp>(app::AppPaths{}, loop.get(), 2);
    app_ = shell_app.get();
    commands::CommandTable table;
    commands::register_utility_commands(table);
    if (options.commands) options.commands(table);
    shell::Router router(*shell_app, table, shell::AccessGate::admitting_all());
    shell::add_event_plugin(router, *shell_app);
    shell::HeadlessServer server(*shell_app, router, options.assets, options.bounds);
    const shell::StartResult started = server.start(0);
    // A failed start is recorded as a test failure, and the promise is still fulfilled below, so
    // the constructor doesn't hang.
    EXPECT_TRUE(started.ok()) << (started ? std::string() : started.error().message());
    server_ = &server;
    token_ = server.token();
    channel_key_ = server.channel_key();
    port_ = server.port();
    ready.set_value();
    g_main_loop_run(loop.get());
    // The pool goes first, so that the drain also takes what its tasks posted, while the router
    // and the server still exist.
    shell_app->pool().shutdown();
    shell_app->main_thread().drain();
  }
  loop.reset();
  g_main_context_pop_thread_default(context.get());
}

}  // namespace karvelo::testing
