// The thread budget the generations share: the shares of the running ones, the queue behind
// them (callbacks, not blocked threads: a freed place starts the first waiting one and no
// other), and leaving the queue. Threads meet here.
#include "llama/thread_budget.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace karvelo::llama {
namespace {

using Slot = std::unique_ptr<ThreadBudget::Slot>;

// Queues a generation whose slot lands in `slot` when it starts.
uint64_t enqueue_into(ThreadBudget& budget, Slot& slot) {
  return budget.enqueue([&slot](Slot given) { slot = std::move(given); });
}

// A place that is free now is taken at once.
Slot take(ThreadBudget& budget) {
  Slot slot;
  enqueue_into(budget, slot);
  return slot;
}

TEST(ThreadBudgetTest, TheRunningGenerationsDivideTheThreads) {
  ThreadBudget budget(8, 4);
  auto a = take(budget);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->threads(), 8);
  auto b = take(budget);
  EXPECT_EQ(a->threads(), 4);
  EXPECT_EQ(b->threads(), 4);
  auto c = take(budget);
  // The earliest admitted take the remainder; together exactly the budget.
  EXPECT_EQ(a->threads(), 3);
  EXPECT_EQ(b->threads(), 3);
  EXPECT_EQ(c->threads(), 2);
  a.reset();
  EXPECT_EQ(b->threads(), 4);
  EXPECT_EQ(c->threads(), 4);
  EXPECT_EQ(budget.running(), 2u);

  ThreadBudget small(3, 3);  // more generations than threads never gets a share of 0
  auto x = take(small);
  auto y = take(small);
  auto z = take(small);
  EXPECT_EQ(x->threads() + y->threads() + z->threads(), 3);
  EXPECT_EQ(ThreadBudget(4, 9).max_running(), 4);
  EXPECT_EQ(ThreadBudget(0, 0).threads(), 1);
}

// Each freed place starts exactly the first waiting generation, on the thread that frees it.
TEST(ThreadBudgetTest, AFreedPlaceStartsOnlyTheFirstWaitingGeneration) {
  ThreadBudget budget(2, 1);
  Slot first = take(budget);
  std::vector<Slot> slots(3);
  for (auto& slot : slots) enqueue_into(budget, slot);
  EXPECT_EQ(budget.waiting(), 3u);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(i);
    (i == 0 ? first : slots[i - 1]).reset();
    for (std::size_t j = 0; j < slots.size(); ++j) EXPECT_EQ(slots[j] != nullptr, j == i);
    EXPECT_EQ(slots[i]->threads(), 2);
    EXPECT_EQ(budget.running(), 1u);
    EXPECT_EQ(budget.waiting(), slots.size() - i - 1);
  }
  slots.back().reset();
  EXPECT_EQ(budget.running(), 0u);
}

TEST(ThreadBudgetTest, AWithdrawnGenerationLeavesTheQueueUnstarted) {
  ThreadBudget budget(2, 1);
  Slot running = take(budget);
  Slot withdrawn;
  Slot next;
  const uint64_t ticket = enqueue_into(budget, withdrawn);
  enqueue_into(budget, next);
  ThreadBudget::Start start = budget.withdraw(ticket);
  ASSERT_TRUE(start);
  EXPECT_FALSE(budget.withdraw(ticket));  // once only
  EXPECT_EQ(budget.waiting(), 1u);
  running.reset();
  EXPECT_EQ(withdrawn, nullptr);
  ASSERT_NE(next, nullptr);
  // A generation that has started is no longer in the queue.
  Slot later;
  const uint64_t started = enqueue_into(budget, later);
  next.reset();
  EXPECT_NE(later, nullptr);
  EXPECT_FALSE(budget.withdraw(started));
}

// A start that cannot run its generation drops the slot at once; the next waiting ones start
// in turn, each from the same loop rather than from inside the previous start.
TEST(ThreadBudgetTest, AStartThatDropsItsSlotLetsTheNextOneStart) {
  ThreadBudget budget(1, 1);
  Slot running = take(budget);
  std::vector<int> started;
  for (int i = 0; i < 1000; ++i) {
    budget.enqueue([&started, i](Slot) { started.push_back(i); });
  }
  Slot last;
  enqueue_into(budget, last);
  running.reset();
  ASSERT_EQ(started.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(started[i], i);
  EXPECT_NE(last, nullptr);
  EXPECT_EQ(budget.waiting(), 0u);
}

// Generations queued and leaving from several threads: never more running than the bound, and
// every one starts.
TEST(ThreadBudgetTest, QueuedFromManyThreadsEveryGenerationStartsWithinTheBound) {
  ThreadBudget budget(4, 2);
  std::mutex mutex;
  std::vector<Slot> held;  // the running ones, released by the queuing threads
  std::size_t started = 0;
  std::size_t most = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        budget.enqueue([&](Slot slot) {
          std::lock_guard lock(mutex);
          ++started;
          most = std::max(most, budget.running());
          held.push_back(std::move(slot));
        });
        Slot release;
        {
          std::lock_guard lock(mutex);
          if (!held.empty()) {
            release = std::move(held.back());
            held.pop_back();
          }
        }
      }  // `release` leaves outside the lock, which may start another one
    });
  }
  for (auto& thread : threads) thread.join();
  while (true) {  // the last ones still held start the rest as they leave
    Slot release;
    {
      std::lock_guard lock(mutex);
      if (held.empty()) break;
      release = std::move(held.back());
      held.pop_back();
    }
  }
  EXPECT_EQ(started, 1000u);
  EXPECT_LE(most, 2u);
  EXPECT_EQ(budget.running(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
}

}  // namespace
}  // namespace karvelo::llama
