// A generation's thread counts before its context exists: its share of the budget, as it
// changes with the generations running beside it, or the counts its arguments give, held to
// that share.
#include "llama/context_threads.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace karvelo::llama {
namespace {

using Slot = std::unique_ptr<ThreadBudget::Slot>;

TEST(ContextThreadsTest, CountsFollowTheShareOrTheArguments) {
  struct Case {
    int32_t running;  // generations holding a slot of a budget of 8 threads
    std::optional<int32_t> threads, threads_batch;
    int32_t want_threads, want_batch;
  };
  const Case cases[] = {
      {1, {}, {}, 8, 8}, {2, {}, {}, 4, 4}, {3, {}, {}, 3, 3},   {1, 3, {}, 3, 3},
      {2, 3, {}, 3, 3},  {2, 6, {}, 4, 4},  {1, 2, 5, 2, 5},     {2, {}, 7, 4, 4},
      {2, 1, 2, 1, 2},   {1, 12, 12, 8, 8}, {3, 512, 512, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.running << " running, threads " << c.threads.value_or(0)
                                      << ", batch " << c.threads_batch.value_or(0));
    ThreadBudget budget(8, 4);
    std::vector<Slot> slots(c.running);
    for (auto& slot : slots) budget.enqueue([&slot](Slot given) { slot = std::move(given); });
    const ContextThreads threads(c.threads, c.threads_batch, *slots.front());
    EXPECT_EQ(threads.threads(), c.want_threads);
    EXPECT_EQ(threads.threads_batch(), c.want_batch);
  }
}

}  // namespace
}  // namespace karvelo::llama
