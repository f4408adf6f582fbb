// The task runtime: a fixed pool of workers (one per logical processor) for ordinary tasks and
// a thread of its own for each long task, so long work never holds up the pool. A worker that
// waits (for a lock, a connection) inside a BlockingWait does not count as one: while tasks
// are queued and no worker is free, the pool starts a spare worker for each waiting one, and
// the spare leaves once the queue is empty. Every task is run inside a catch-all; an escaping
// exception is reported and swallowed. A thread the system cannot start is an error of the call
// that asked for it (a spare that cannot start leaves its task to the other workers). All
// members are safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace karvelo::runtime {

// Starts a thread running `body` and answers it; throws std::system_error when the system cannot
// start one, as std::thread does. The pool's threads all start through one (tests pass a
// failing one).
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

class TaskPool {
 public:
  // Starts `workers` threads (0: one per logical processor) with `start` (none: std::thread).
  // Throws std::system_error when one cannot start, after ending those that did.
  explicit TaskPool(std::size_t workers = 0, ThreadStarter start = {});
  // Same as shutdown() with an unbounded wait.
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task` for a pool worker. Answers false (and drops the task) after shutdown began.
  bool submit(std::function<void()> task);

  // Runs `task` on a new thread of its own. Answers false after shutdown began; throws
  // std::system_error, dropping the task, when the thread cannot start.
  bool submit_long(std::function<void()> task);

  // Stops accepting tasks, lets the workers finish what is queued, and joins every thread
  // that ends within `budget`. Answers true when all threads were joined; threads still
  // running are left to the process exit.
  bool shutdown(std::chrono::milliseconds budget = std::chrono::milliseconds::max());

 private:
  friend class BlockingWait;
  struct LongThread {
    std::thread thread;
    bool finished = false;
  };

  // Starts `task` on a thread of its own, counted in running_ and reaped once finished. Throws
  // std::system_error, counting nothing, when the thread cannot start.
  void start_thread_locked(std::function<void()> task);
  // Runs queued tasks; a spare worker leaves when the queue is empty, a regular one waits.
  void work(bool spare);
  // Starts a spare worker when tasks wait, no worker is free, and a worker is blocked.
  void start_spare_if_starved_locked();
  void reap_finished_locked();

  const ThreadStarter start_;
  mutable std::mutex mutex_;  // guards every member below but workers_
  std::condition_variable wake_;
  std::condition_variable all_ended_;
  std::deque<std::function<void()>> queue_;
  std::list<LongThread> long_threads_;
  std::size_t running_ = 0;  // threads (workers and long) that have not ended yet
  std::size_t idle_ = 0;     // regular workers waiting for a task
  std::size_t blocked_ = 0;  // workers inside a BlockingWait
  std::size_t spares_ = 0;   // spare workers that have not ended yet
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

// Marks the calling pool worker as waiting for as long as it lives, so that the pool keeps
// its other tasks moving (see TaskPool). Does nothing on a thread that is not a pool worker,
// or inside another BlockingWait.
class BlockingWait {
 public:
  BlockingWait();
  ~BlockingWait();
  BlockingWait(const BlockingWait&) = delete;
  BlockingWait& operator=(const BlockingWait&) = delete;

 private:
  TaskPool* pool_;
};

// Runs `task`, catching everything; reports an escaping exception on standard error.
void run_guarded(const std::function<void()>& task) noexcept;

}  // namespace karvelo::runtime
