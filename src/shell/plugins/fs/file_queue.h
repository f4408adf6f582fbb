// The fs plugin's file work, one job at a time and in the order the commands came, on the
// shell's pool: an append must see the write before it, a read the write the page made just
// before, and no file work holds the main loop. Each job answers its own call; one that throws
// rejects it, and the jobs after it run. Safe from any thread.
#pragma once

#include <cerrno>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "app/app_handle.h"
#include "app/files.h"
#include "commands/reply.h"

namespace karvelo::shell {

// What a file job answers: the JSON text of its value, or the reason it failed.
struct FileJobAnswer {
  bool ok = true;
  std::string text;

  static FileJobAnswer value(std::string json) { return {true, std::move(json)}; }
  static FileJobAnswer failure(std::string reason) { return {false, std::move(reason)}; }
  static FileJobAnswer failure(const std::error_code& error) {
    return failure(app::os_text(error));
  }
  // The failure errno names now.
  static FileJobAnswer last_failure() { return failure({errno, std::system_category()}); }
};

class FileQueue : public std::enable_shared_from_this<FileQueue> {
 public:
  using Job = std::function<FileJobAnswer()>;

  explicit FileQueue(app::AppHandle& app) : app_(app) {}

  // Queues `job`; its answer settles `reply`, a failure as `failure_prefix` + the reason
  // ("failed to write /a/b: ").
  void push(commands::Reply reply, std::string failure_prefix, Job job) {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(reply), std::move(failure_prefix), std::move(job)});
    if (running_) return;
    running_ = true;
    app_.spawn([self = shared_from_this()] { self->drain(); });
  }

 private:
  struct Entry {
    commands::Reply reply;
    std::string failure_prefix;
    Job job;
  };

  static FileJobAnswer run(const Job& job) noexcept {
    try {
      return job();
    } catch (const std::exception& e) {
      return FileJobAnswer::failure(e.what());
    } catch (...) {
      return FileJobAnswer::failure("the file work failed");
    }
  }

  void drain() {
    for (;;) {
      std::unique_ptr<Entry> entry;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          running_ = false;
          return;
        }
        entry = std::make_unique<Entry>(std::move(queue_.front()));
        queue_.pop_front();
      }
      FileJobAnswer answer = run(entry->job);
      if (answer.ok) {
        entry->reply.resolve(std::move(answer.text));
      } else {
        entry->reply.reject_text(entry->failure_prefix + answer.text);
      }
    }
  }

  app::AppHandle& app_;
  std::mutex mutex_;  // guards queue_ and running_
  std::deque<Entry> queue_;
  bool running_ = false;
};

}  // namespace karvelo::shell
