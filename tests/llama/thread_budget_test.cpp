// The thread budget the generations share: the shares of the running ones, the queue behind
// them, and leaving the queue on an abort or the shutdown. Threads meet here.
#include "llama/thread_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace karvelo::llama {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `budget` has `count` generations waiting.
bool wait_for_waiting(const ThreadBudget& budget, std::size_t count) {
  for (int i = 0; i < 500 && budget.waiting() != count; ++i) std::this_thread::sleep_for(10ms);
  return budget.waiting() == count;
}

TEST(ThreadBudgetTest, TheRunningGenerationsDivideTheThreads) {
  ThreadBudget budget(8, 4);
  const std::stop_token never;
  auto a = budget.admit(never, never);
  EXPECT_EQ(a->threads(), 8);
  auto b = budget.admit(never, never);
  EXPECT_EQ(a->threads(), 4);
  EXPECT_EQ(b->threads(), 4);
  auto c = budget.admit(never, never);
  // The earliest admitted take the remainder; together exactly the budget.
  EXPECT_EQ(a->threads(), 3);
  EXPECT_EQ(b->threads(), 3);
  EXPECT_EQ(c->threads(), 2);
  a.reset();
  EXPECT_EQ(b->threads(), 4);
  EXPECT_EQ(c->threads(), 4);
  EXPECT_EQ(budget.running(), 2u);

  ThreadBudget small(3, 3);  // more generations than threads never gets a share of 0
  auto x = small.admit(never, never);
  auto y = small.admit(never, never);
  auto z = small.admit(never, never);
  EXPECT_EQ(x->threads() + y->threads() + z->threads(), 3);
  EXPECT_EQ(ThreadBudget(4, 9).max_running(), 4);
  EXPECT_EQ(ThreadBudget(0, 0).threads(), 1);
}

TEST(ThreadBudgetTest, GenerationsBeyondTheBoundWaitAndRunInArrivalOrder) {
  ThreadBudget budget(2, 1);
  const std::stop_token never;
  auto first = budget.admit(never, never);
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      auto slot = budget.admit(never, never);
      std::lock_guard lock(mutex);
      order.push_back(i);
      EXPECT_EQ(budget.running(), 1u);
      EXPECT_EQ(slot->threads(), 2);
    });
    ASSERT_TRUE(wait_for_waiting(budget, i + 1u));  // queued one after the other
  }
  EXPECT_EQ(budget.running(), 1u);
  first.reset();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(budget.running(), 0u);
}

TEST(ThreadBudgetTest, AnAbortOrTheShutdownLeavesTheQueue) {
  ThreadBudget budget(2, 1);
  const std::stop_token never;
  auto running = budget.admit(never, never);
  for (const bool by_shutdown : {false, true}) {
    SCOPED_TRACE(by_shutdown);
    std::stop_source abort;
    std::stop_source shutdown;
    auto waiter = std::async(std::launch::async, [&] {
      return budget.admit(abort.get_token(), shutdown.get_token()) == nullptr;
    });
    ASSERT_TRUE(wait_for_waiting(budget, 1));
    (by_shutdown ? shutdown : abort).request_stop();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(budget.waiting(), 0u);
  }
  // Already stopped: no wait at all, even with a free place.
  running.reset();
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(budget.admit(stopped.get_token(), never), nullptr);
  EXPECT_NE(budget.admit(never, never), nullptr);
}

}  // namespace
}  // namespace karvelo::llama
