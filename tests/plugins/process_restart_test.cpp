// The restart at the end of the process: a restart that was asked for happens also when a task
// ignores the shutdown and outlives its wait, and the new process image gets the headless
// session in its environment, with the listening socket open; the new process keeps only a
// descriptor that really listens on the session's port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "app/files.h"
#include "runtime/task_pool.h"
#include "shell/plugins/process/process_plugin.h"
#include "shell/plugins/process/restart_session.h"

namespace karvelo::shell {
namespace {

TEST(ProcessRestartDeathTest, ARequestedRestartHappensThoughATaskIgnoresTheShutdown) {
  const auto run = [] {
    runtime::TaskPool pool(1);
    std::promise<void> never;
    pool.submit_long([wait = never.get_future().share()] { wait.wait(); });
    // The new image checks that it got the session and the listener open at its number, then
    // exits with a code of its own.
    const int listener = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::string fd = std::to_string(listener);
    ProcessRestart restart("/bin/sh",
                           {"sh", "-c",
                            "test \"$KARVELO_HEADLESS_SESSION\" = \"8123 "
                            "0123456789abcdef0123456789abcdef fedcba9876543210fedcba9876543210 " +
                                fd + "\" && test -e /proc/self/fd/" + fd + " && exit 42; exit 7"});
    restart.keep_session(
        {8123, "0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210", listener});
    restart.request();
    restart.finish(pool, std::chrono::milliseconds(200));
    std::_Exit(1);  // reached only when the restart did not happen
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(42), "");
}

TEST(ProcessRestartTest, WithoutARequestTheEndAnswersWhetherEveryTaskEnded) {
  runtime::TaskPool pool(1);
  std::promise<void> release;
  pool.submit_long([wait = release.get_future().share()] { wait.wait(); });
  const ProcessRestart restart("/bin/false", {"false"});
  EXPECT_FALSE(restart.finish(pool, std::chrono::milliseconds(50)));
  release.set_value();
}

// A socket listening on 127.0.0.1, and its port.
std::pair<app::Descriptor, uint16_t> loopback_socket(bool listening) {
  app::Descriptor fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd.get(), 4), 0);
  }
  socklen_t size = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return {std::move(fd), ntohs(address.sin_port)};
}

TEST(RestartSessionTest, OnlyASocketListeningOnTheSessionsPortIsKeptAfterTheChannelKeyToo) {
  const auto [listener, port] = loopback_socket(true);
  const auto [bound, bound_port] = loopback_socket(false);
  const app::Descriptor file(::open("/dev/null", O_RDONLY));
  const std::string token = "0123456789abcdef0123456789abcdef";
  // The channel key, before the descriptor; an older build handed on none.
  const std::string key = "fedcba9876543210fedcba9876543210";
  struct Case {
    const char* name;
    std::string value;
    bool kept;
  };
  const Case cases[] = {
      {"the listener", std::to_string(port) + " " + token + " " + std::to_string(listener.get()),
       true},
      {"another port's",
       std::to_string(port + 1) + " " + token + " " + std::to_string(listener.get()), false},
      {"not listening",
       std::to_string(bound_port) + " " + token + " " + std::to_string(bound.get()), false},
      {"not a socket", std::to_string(port) + " " + token + " " + std::to_string(file.get()),
       false},
      {"standard input", std::to_string(port) + " " + token + " 0", false},
      {"no number", std::to_string(port) + " " + token + " 7x", false},
      {"none", std::to_string(port) + " " + token, false},
      {"the listener after the channel key",
       std::to_string(port) + " " + token + " " + key + " " + std::to_string(listener.get()), true},
      {"the channel key alone", std::to_string(port) + " " + token + " " + key, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::fcntl(listener.get(), F_SETFD, 0);
    ::setenv(kHeadlessSessionVariable, c.value.c_str(), 1);
    const auto session = take_restart_session();
    EXPECT_EQ(std::getenv(kHeadlessSessionVariable), nullptr);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->token, token);
    EXPECT_EQ(session->channel_key, c.value.find(key) == std::string::npos ? "" : key);
    EXPECT_EQ(session->listener, c.kept ? listener.get() : -1);
    if (c.kept) {
      EXPECT_EQ(::fcntl(listener.get(), F_GETFD), FD_CLOEXEC);
    }
  }
}

}  // namespace
}  // namespace karvelo::shell
