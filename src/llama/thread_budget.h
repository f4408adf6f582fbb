// The cores that concurrent generations share. At most `max_running` generations run at once;
// the others wait for a place, first come first served. The running ones divide the budget's
// threads among them: each holds threads / running of them (the earliest admitted take the
// remainder), so together they never use more threads than the budget, and each one's share
// grows again when another one ends. Safe from any thread; a Slot belongs to the one thread
// that runs its generation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace karvelo::llama {

class ThreadBudget {
 public:
  // A budget of `threads` threads for at most `max_running` generations at once (both at
  // least 1; `max_running` at most `threads`).
  ThreadBudget(int32_t threads, int32_t max_running);

  ThreadBudget(const ThreadBudget&) = delete;
  ThreadBudget& operator=(const ThreadBudget&) = delete;

  // A running generation's place in the budget; leaving it (destruction) lets the next
  // waiting generation run and gives the others its threads.
  class Slot {
   public:
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // This generation's share of the threads now: between 1 and the budget's threads. Cheap
    // when nothing changed since the last call (one atomic load).
    int32_t threads();

   private:
    friend class ThreadBudget;
    Slot(ThreadBudget& budget, uint64_t ticket) : budget_(budget), ticket_(ticket) {}

    ThreadBudget& budget_;
    uint64_t ticket_;
    uint64_t seen_epoch_ = 0;  // the budget's epoch when `threads_` was computed
    int32_t threads_ = 0;
  };

  // Waits until this generation may run and answers its slot; answers null, at once, when
  // `abort` or `shutdown` is stopped while it waits (or already was).
  std::unique_ptr<Slot> admit(const std::stop_token& abort, const std::stop_token& shutdown);

  int32_t threads() const { return threads_; }
  int32_t max_running() const { return max_running_; }
  // Generations running and waiting now.
  std::size_t running() const;
  std::size_t waiting() const;

 private:
  int32_t share_locked(uint64_t ticket) const;
  void leave(uint64_t ticket);

  const int32_t threads_;
  const int32_t max_running_;
  mutable std::mutex mutex_;  // guards next_ticket_, waiting_, running_
  std::condition_variable changed_;
  uint64_t next_ticket_ = 1;
  std::deque<uint64_t> waiting_;   // tickets in arrival order
  std::vector<uint64_t> running_;  // tickets in admission order
  // Counts the changes of running_, so that a slot recomputes its share only after one.
  std::atomic<uint64_t> epoch_{1};
};

// The process-wide budget of the generations: the default thread count (cpu_cores.h) shared by
// at most half as many generations (at least one), so each running generation keeps at least
// two cores where there are two. Created on first use.
ThreadBudget& generation_budget();

}  // namespace karvelo::llama
