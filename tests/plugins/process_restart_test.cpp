// The restart at the end of the process: a restart that was asked for happens also when a task
// ignores the shutdown and outlives its wait, and the new process image gets the headless
// session in its environment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "runtime/task_pool.h"
#include "shell/plugins/process/process_plugin.h"

namespace karvelo::shell {
namespace {

TEST(ProcessRestartDeathTest, ARequestedRestartHappensThoughATaskIgnoresTheShutdown) {
  const auto run = [] {
    runtime::TaskPool pool(1);
    std::promise<void> never;
    pool.submit_long([wait = never.get_future().share()] { wait.wait(); });
    // The new image checks that it got the session, then exits with a code of its own.
    ProcessRestart restart("/bin/sh", {"sh", "-c",
                                       "test \"$KARVELO_HEADLESS_SESSION\" = \"8123 "
                                       "0123456789abcdef0123456789abcdef\" && exit 42; exit 7"});
    restart.keep_session({8123, "0123456789abcdef0123456789abcdef"});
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

}  // namespace
}  // namespace karvelo::shell
