// The cores that concurrent generations share. At most `max_running` generations run at once;
// the others wait in a queue, first come first served, as a callback and not as a blocked
// thread: when a place frees, the budget starts the first waiting generation and no other.
// The running ones divide the budget's threads among them: each holds threads / running of
// them (the earliest admitted take the remainder), so together they never use more threads
// than the budget, and each one's share grows again when another one ends. Safe from any
// thread; a Slot belongs to the one thread that runs its generation.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/app_handle.h"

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

  // Starts a generation that has a place: called once with its slot. It must not throw, nor
  // wait for another generation.
  using Start = std::function<void(std::unique_ptr<Slot>)>;

  // Queues a generation behind the waiting ones and answers its ticket. `start` is called as
  // soon as there is a place, on a thread inside the budget at that moment: this one when
  // there is a place now, otherwise one whose generation leaves.
  uint64_t enqueue(Start start);
  // Takes the generation `ticket` out of the queue and answers its start, not called; answers
  // an empty function when that generation is no longer waiting (it was started already).
  Start withdraw(uint64_t ticket);

  int32_t threads() const { return threads_; }
  int32_t max_running() const { return max_running_; }
  // Generations running and waiting now.
  std::size_t running() const;
  std::size_t waiting() const;

 private:
  struct Waiter {
    uint64_t ticket;
    Start start;
  };

  int32_t share_locked(uint64_t ticket) const;
  void leave(uint64_t ticket);
  // Starts waiting generations while there are places. One thread starts at a time: a call
  // meanwhile (a start whose slot was dropped at once leaves again) returns, and the thread
  // that is starting looks at the queue once more.
  void start_waiting();

  const int32_t threads_;
  const int32_t max_running_;
  mutable std::mutex mutex_;  // guards next_ticket_, waiting_, running_, starting_
  uint64_t next_ticket_ = 1;
  std::deque<Waiter> waiting_;     // in arrival order
  std::vector<uint64_t> running_;  // tickets in admission order
  bool starting_ = false;          // a thread is in start_waiting's loop
  // Counts the changes of running_, so that a slot recomputes its share only after one.
  std::atomic<uint64_t> epoch_{1};
};

// The budget of the generations sized by this machine: the default thread count (cpu_cores.h)
// shared by at most half as many generations (at least one), so each running generation keeps
// at least two cores where there are two.
std::shared_ptr<ThreadBudget> machine_generation_budget();

// The application's budget of the generations: the one of its managed state, registered there
// by the first call (machine_generation_budget()) when it holds none.
std::shared_ptr<ThreadBudget> generation_budget(app::AppHandle& handle);

}  // namespace karvelo::llama
