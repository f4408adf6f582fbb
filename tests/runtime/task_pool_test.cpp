// The pool runs every task once, long tasks never hold up ordinary ones, a throwing task is
// contained, shutdown drains what was queued, and a thread that cannot start is the asking
// call's error and leaves the pool's count right.
#include "runtime/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <system_error>

#include "support/thread_supply.h"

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
  EXPECT_EQ(ordinary.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_FALSE(pool.shutdown(std::chrono::milliseconds(50)));  // long tasks still running
  release.set_value();
  EXPECT_TRUE(pool.shutdown());
}

TEST(TaskPoolTest, AWorkerThatCannotStartFailsTheConstructionAfterEndingTheOthers) {
  const testing::ThreadSupply two(2);
  EXPECT_THROW(TaskPool(4, two.starter()), std::system_error);
  EXPECT_EQ(two.starts(), 3u);
}

TEST(TaskPoolTest, ALongTaskWithoutThreadIsTheCallersErrorAndTheCountStaysRight) {
  testing::ThreadSupply threads(1);
  TaskPool pool(1, threads.starter());
  std::atomic<bool> ran{false};
  EXPECT_THROW(pool.submit_long([&] { ran = true; }), std::system_error);
  threads.add(1);
  std::promise<void> next;
  ASSERT_TRUE(pool.submit_long([&] { next.set_value(); }));
  EXPECT_EQ(next.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_TRUE(pool.shutdown(std::chrono::seconds(10)));
  EXPECT_FALSE(ran);
}

TEST(TaskPoolTest, ASpareThatCannotStartLeavesItsTaskToTheWorkers) {
  const testing::ThreadSupply threads(1);
  TaskPool pool(1, threads.starter());
  std::promise<void> release;
  std::promise<void> waiting;
  pool.submit([&] {
    BlockingWait wait;
    waiting.set_value();
    release.get_future().wait();
  });
  waiting.get_future().wait();
  std::promise<void> queued;
  ASSERT_TRUE(pool.submit([&] { queued.set_value(); }));  // no spare can start for it
  release.set_value();
  EXPECT_EQ(queued.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_TRUE(pool.shutdown(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace karvelo::runtime
