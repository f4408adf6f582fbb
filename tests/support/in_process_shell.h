// The shell, its event plugin, the utility commands (greet) plus any a test adds, and the
// headless server, run on a main loop thread of their own inside the test process, so that a
// test can read the server's own figures. Created and destroyed on one test thread.
#pragma once

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "commands/command_table.h"
#include "shell/headless/headless_server.h"
#include "shell/ipc/shell_app.h"

namespace karvelo::testing {

class InProcessShell {
 public:
  struct Options {
    std::function<void(commands::CommandTable&)> commands;  // more commands, when given
    const shell::AssetResolver* assets = nullptr;           // must outlive the shell
    shell::ConnectionBounds bounds;
  };

  explicit InProcessShell(Options options);
  InProcessShell() : InProcessShell(Options{}) {}
  ~InProcessShell();
  InProcessShell(const InProcessShell&) = delete;
  InProcessShell& operator=(const InProcessShell&) = delete;

  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& channel_key() const { return channel_key_; }
  shell::ShellApp& app() { return *app_; }
  // "/ipc?token=TOKEN&key=KEY", the page channel's target
  std::string ipc_target() const;
  // "ws://127.0.0.1:PORT" + ipc_target()
  std::string ipc_url() const;

  // Runs `read` on the main loop thread and answers its result.
  template <typename Read>
  auto on_main(Read read) -> decltype(read(std::declval<const shell::HeadlessServer&>())) {
    using Value = decltype(read(std::declval<const shell::HeadlessServer&>()));
    auto done = std::make_shared<std::promise<Value>>();
    auto result = done->get_future();
    app_->main_thread().post([this, done, read] { done->set_value(read(*server_)); });
    return result.get();
  }

 private:
  void run(Options options, std::promise<void>& ready);

  std::thread thread_;
  shell::ShellApp* app_ = nullptr;
  const shell::HeadlessServer* server_ = nullptr;
  uint16_t port_ = 0;
  std::string token_;
  std::string channel_key_;
};

}  // namespace karvelo::testing
