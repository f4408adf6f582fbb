// The fs plugin's file work, one job at a time and in the order the commands came, on the
// shell's pool: an append must see the write before it, a read the write the page made just
// before, and no file work holds the main loop. Safe from any thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/ipc/shell_app.h"

namespace karvelo::shell {

class FileQueue : public std::enable_shared_from_this<FileQueue> {
 public:
  explicit FileQueue(ShellApp& app) : app_(app) {}

  void push(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (running_) return;
    running_ = true;
    app_.spawn([self = shared_from_this()] { self->drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          running_ = false;
          return;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  ShellApp& app_;
  std::mutex mutex_;  // guards queue_ and running_
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
};

}  // namespace karvelo::shell
