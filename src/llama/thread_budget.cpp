// The shared thread budget of the generations; see thread_budget.h.
#include "llama/thread_budget.h"

#include <algorithm>

#include "llama/cpu_cores.h"

namespace karvelo::llama {

ThreadBudget::ThreadBudget(int32_t threads, int32_t max_running)
    : threads_(std::max(1, threads)), max_running_(std::clamp(max_running, 1, threads_)) {}

std::unique_ptr<ThreadBudget::Slot> ThreadBudget::admit(const std::stop_token& abort,
                                                        const std::stop_token& shutdown) {
  // Registered before the lock is taken: a callback of a token that is already stopped runs
  // at once, on this thread.
  const auto wake = [this] {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  };
  const std::stop_callback on_abort(abort, wake);
  const std::stop_callback on_shutdown(shutdown, wake);

  std::unique_lock lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  const auto stopped = [&] { return abort.stop_requested() || shutdown.stop_requested(); };
  changed_.wait(lock, [&] {
    return stopped() ||
           (waiting_.front() == ticket && running_.size() < static_cast<std::size_t>(max_running_));
  });
  std::erase(waiting_, ticket);
  if (stopped()) {
    lock.unlock();
    changed_.notify_all();  // the next one may be first in line now
    return nullptr;
  }
  running_.push_back(ticket);
  epoch_.fetch_add(1, std::memory_order_release);
  lock.unlock();
  changed_.notify_all();  // the next one in line may fit as well
  return std::unique_ptr<Slot>(new Slot(*this, ticket));
}

int32_t ThreadBudget::share_locked(uint64_t ticket) const {
  const auto count = static_cast<int32_t>(running_.size());
  const auto index =
      static_cast<int32_t>(std::find(running_.begin(), running_.end(), ticket) - running_.begin());
  return std::max(1, threads_ / count + (index < threads_ % count ? 1 : 0));
}

void ThreadBudget::leave(uint64_t ticket) {
  {
    std::lock_guard lock(mutex_);
    std::erase(running_, ticket);
    epoch_.fetch_add(1, std::memory_order_release);
  }
  changed_.notify_all();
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
  const uint64_t epoch = budget_.epoch_.load(std::memory_order_acquire);
  if (epoch != seen_epoch_) {
    std::lock_guard lock(budget_.mutex_);
    threads_ = budget_.share_locked(ticket_);
    seen_epoch_ = epoch;
  }
  return threads_;
}

ThreadBudget& generation_budget() {
  // Never destroyed: a generation still running at exit may leave it.
  static ThreadBudget* const budget = [] {
    const int32_t threads = default_thread_count();
    return new ThreadBudget(threads, threads / 2);
  }();
  return *budget;
}

}  // namespace karvelo::llama
