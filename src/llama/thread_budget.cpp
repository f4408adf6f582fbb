// The shared thread budget of the generations; see thread_budget.h.
#include "llama/thread_budget.h"

#include <algorithm>

#include "llama/cpu_cores.h"

namespace karvelo::llama {

// threads_ is declared first and so is set first; being at least 1, it gives the clamp a valid
// range. (0, 5) becomes one thread and one generation.
ThreadBudget::ThreadBudget(int32_t threads, int32_t max_running)
    : threads_(std::max(1, threads)), max_running_(std::clamp(max_running, 1, threads_)) {}

uint64_t ThreadBudget::enqueue(Start start) {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = next_ticket_++;
    waiting_.push_back({ticket, std::move(start)});
  }
  // Called after the lock is released, because start_waiting takes the same mutex. The start may
  // have run, and its slot may be gone, before the ticket is returned.
  start_waiting();
  return ticket;
}

ThreadBudget::Start ThreadBudget::withdraw(uint64_t ticket) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [ticket](const Waiter& waiter) { return waiter.ticket == ticket; });
  if (it == waiting_.end()) return {};
  Start start = std::move(it->start);
  waiting_.erase(it);
  return start;
}

void ThreadBudget::start_waiting() {
  std::unique_lock lock(mutex_);
  // A start that drops its slot at once comes back here through leave; returning keeps such starts
  // from nesting, and the outer loop sees the freed place.
  if (starting_) return;
  starting_ = true;
  while (!waiting_.empty() && running_.size() < static_cast<std::size_t>(max_running_)) {
    {
      Waiter next = std::move(waiting_.front());
      waiting_.pop_front();
      // The ticket is entered before the start runs, so that the place counts as taken and
      // share_locked can find it.
      running_.push_back(next.ticket);
      epoch_.fetch_add(1, std::memory_order_release);
      lock.unlock();
      try {
        next.start(std::unique_ptr<Slot>(new Slot(*this, next.ticket)));
      } catch (...) {
        // The slot went with the call: the place is free again.
      }
    }  // the start's captures go before the lock is taken again
    lock.lock();
  }
  // Cleared under the same lock that saw nothing more to start, so a waiter queued afterwards
  // finds the flag down and is not stranded.
  starting_ = false;
}

int32_t ThreadBudget::share_locked(uint64_t ticket) const {
  const auto count = static_cast<int32_t>(running_.size());
  const auto index =
      static_cast<int32_t>(std::find(running_.begin(), running_.end(), ticket) - running_.begin());
  // Eight threads over three running generations give 3, 3 and 2. The ticket must be in running_,
  // which also keeps count above zero.
  return std::max(1, threads_ / count + (index < threads_ % count ? 1 : 0));
}

void ThreadBudget::leave(uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    std::erase(running_, ticket);
    epoch_.fetch_add(1, std::memory_order_release);
  }
  start_waiting();
}

std::size_t ThreadBudget::running() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

std::size_t ThreadBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

ThreadBudget::Slot::~Slot() { budget_.leave(ticket_); }

int32_t ThreadBudget::Slot::threads() {
  // Read before the share is computed: a change in between leaves an older epoch recorded, and the
  // next call computes again. The first call computes too, since epochs start at 1 and seen_epoch_
  // at 0.
  const uint64_t epoch = budget_.epoch_.load(std::memory_order_acquire);
  if (epoch != seen_epoch_) {
    std::lock_guard lock(budget_.mutex_);
    threads_ = budget_.share_locked(ticket_);
    seen_epoch_ = epoch;
  }
  return threads_;
}

std::shared_ptr<ThreadBudget> machine_generation_budget() {
  const int32_t threads = default_thread_count();
  return std::make_shared<ThreadBudget>(threads, threads / 2);
}

std::shared_ptr<ThreadBudget> generation_budget(app::AppHandle& handle) {
  if (auto budget = handle.state().get<ThreadBudget>()) return budget;
  // Two first calls at once both make one; the first to register wins.
  handle.state().manage(machine_generation_budget());
  return handle.state().get<ThreadBudget>();
}

}  // namespace karvelo::llama
