// The pool runs every task once, long tasks never hold up ordinary ones, a throwing task is
// contained, and shutdown drains what was queued.
#include "runtime/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace karvelo::runtime {
namespace {

TEST(TaskPoolTest, RunsEveryQueuedTaskBeforeShutdownEnds) {
  std::atomic<int> runs{0};
  {
    TaskPool pool(2);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(pool.submit([&] { ++runs; }));
    pool.submit([] { throw std::runtime_error("contained"); });
    EXPECT_TRUE(pool.shutdown());
    EXPECT_FALSE(pool.submit([&] { ++runs; }));
    EXPECT_FALSE(pool.submit_long([&] { ++runs; }));
  }
  EXPECT_EQ(runs, 1000);
}

TEST(TaskPoolTest, LongTasksDoNotHoldUpThePool) {
  TaskPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 4; ++i) pool.submit_long([released] { released.wait(); });
  std::promise<void> ordinary;
  pool.submit([&] { ordinary.set_value(); });
  EXPECT_EQ(ordinary.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(pool.shutdown(std::chrono::milliseconds(50)));  // long tasks still running
  release.set_value();
  EXPECT_TRUE(pool.shutdown());
}

}  // namespace
}  // namespace karvelo::runtime
