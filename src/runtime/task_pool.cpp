// The pool and its long-task threads; see task_pool.h.
#include "runtime/task_pool.h"

#include <cstdio>
#include <exception>

namespace karvelo::runtime {

void run_guarded(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task failed with an unknown exception\n");
  }
}

TaskPool::TaskPool(std::size_t workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  running_ = workers;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool TaskPool::submit_long(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closing_) return false;
  reap_finished_locked();
  auto& slot = long_threads_.emplace_back();
  ++running_;
  slot.thread = std::thread([this, &slot, task = std::move(task)] {
    run_guarded(task);
    std::lock_guard done(mutex_);
    slot.finished = true;
    --running_;
    idle_.notify_all();
  });
  return true;
}

void TaskPool::reap_finished_locked() {
  for (auto it = long_threads_.begin(); it != long_threads_.end();) {
    if (it->finished) {
      it->thread.join();
      it = long_threads_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskPool::work() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) {
        --running_;
        idle_.notify_all();
        return;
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
  const bool all_ended =
      budget == std::chrono::milliseconds::max()
          ? (idle_.wait(lock, [this] { return running_ == 0; }), true)
          : idle_.wait_for(lock, budget, [this] { return running_ == 0; });
  if (!all_ended) return false;
  reap_finished_locked();
  lock.unlock();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  return true;
}

}  // namespace karvelo::runtime
