// The pool and its long-task threads; see task_pool.h.
#include "runtime/task_pool.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace karvelo::runtime {
namespace {

// The pool whose worker this thread is (null elsewhere, and inside a BlockingWait).
thread_local TaskPool* current_pool = nullptr;

// At most this many spare workers at once: waits beyond them queue as before.
constexpr std::size_t kMaxSpares = 64;

}  // namespace

// An exception leaving a thread's function would end the whole process, so a failing task is
// reported on stderr and its thread carries on.
void run_guarded(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task failed with an unknown exception\n");
  }
}

TaskPool::TaskPool(std::size_t workers, ThreadStarter start)
    : start_(start ? std::move(start)
                   : [](std::function<void()> body) { return std::thread(std::move(body)); }) {
  // hardware_concurrency() may return 0 when the count is unknown, hence the minimum of one.
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      std::lock_guard lock(mutex_);  // a new worker counts itself out only after this
      workers_.push_back(start_([this] { work(false); }));
      ++running_;
    } catch (...) {
      // The destructor doesn't run when the constructor throws, so the workers already started are
      // ended here.
      shutdown();
      throw;
    }
  }
}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    queue_.push_back(std::move(task));
    start_spare_if_starved_locked();
  }
  wake_.notify_one();
  return true;
}

bool TaskPool::submit_long(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closing_) return false;
  reap_finished_locked();
  start_thread_locked(std::move(task));
  return true;
}

void TaskPool::start_thread_locked(std::function<void()> task) {
  auto& slot = long_threads_.emplace_back();
  try {
    // The thread keeps a reference to its slot, so the slot must not move while it runs. It needs
    // the caller's lock to set finished, so that can't happen before slot.thread is assigned.
    slot.thread = start_([this, &slot, task = std::move(task)] {
      run_guarded(task);
      std::lock_guard done(mutex_);
      slot.finished = true;
      --running_;
      all_ended_.notify_all();
    });
  } catch (...) {
    long_threads_.pop_back();
    throw;
  }
  ++running_;  // the thread counts itself out under the lock this caller holds
}

void TaskPool::start_spare_if_starved_locked() {
  // There is at most one spare per blocked worker, and none while a worker is idle: with two
  // blocked and one spare, a queued task may start a second.
  if (closing_ || queue_.empty() || idle_ > 0 || spares_ >= blocked_ || spares_ >= kMaxSpares) {
    return;
  }
  ++spares_;
  try {
    start_thread_locked([this] { work(true); });
  } catch (...) {
    --spares_;  // the queued tasks wait for a worker that ends its task
  }
}

void TaskPool::reap_finished_locked() {
  for (auto it = long_threads_.begin(); it != long_threads_.end();) {
    if (it->finished) {
      // finished is set under the lock held here, so the thread has already released it and the
      // join can't deadlock.
      it->thread.join();
      it = long_threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskPool::work(bool spare) {
  current_pool = this;
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (spare) {
        // A spare never waits for work. It leaves running_ alone, because the wrapper in
        // start_thread_locked() counts it out.
        if (queue_.empty()) {
          --spares_;
          return;
        }
      } else {
        ++idle_;
        wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        --idle_;
        // Closing alone doesn't end a worker: tasks queued before the shutdown are still run.
        if (queue_.empty()) {
          --running_;
          all_ended_.notify_all();
          return;
        }
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task);
  }
}

bool TaskPool::shutdown(std::chrono::milliseconds budget) {
  std::unique_lock lock(mutex_);
  closing_ = true;
  wake_.notify_all();
  // The unlimited budget needs a plain wait, as adding the largest duration to the current time
  // would overflow.
  const bool all_ended = budget == std::chrono::milliseconds::max()
                             ? (all_ended_.wait(lock, [this] { return running_ == 0; }), true)
                             : all_ended_.wait_for(lock, budget, [this] { return running_ == 0; });
  // Nothing is joined after a timeout, since a join could block beyond the budget.
  if (!all_ended) return false;
  reap_finished_locked();
  lock.unlock();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  return true;
}

// Clearing current_pool makes a nested wait on this thread a no-op, so a worker is counted as
// blocked only once.
BlockingWait::BlockingWait() : pool_(std::exchange(current_pool, nullptr)) {
  if (pool_ == nullptr) return;
  std::lock_guard lock(pool_->mutex_);
  ++pool_->blocked_;
  pool_->start_spare_if_starved_locked();
}

BlockingWait::~BlockingWait() {
  if (pool_ == nullptr) return;
  {
    std::lock_guard lock(pool_->mutex_);
    --pool_->blocked_;
  }
  current_pool = pool_;
}

}  // namespace karvelo::runtime
