// A job for the task pool whose caller, on the main loop, is always settled: with the job's
// value, or with nothing when the job threw (std::bad_alloc included) or never ran (the pool is
// shutting down, or there was no memory to queue it). What the way back needs is made on the
// main thread before the job is queued, so a worker that ran out of memory still settles its
// caller. Call from the main thread; the settle runs there exactly once.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/logger.h"
#include "runtime/task_pool.h"
#include "shell/ipc/main_thread.h"

namespace karvelo::shell {

template <typename T>
using PoolSettle = std::function<void(std::optional<T> value)>;

namespace pool_job_detail {

// Reports what a job threw; reporting never keeps its caller from being settled.
inline void report(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    try {
      app::log(app::LogLevel::kError, "karvelo::shell",
               std::string("a pool job failed: ") + e.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

template <typename T>
struct Hop {
  std::function<T()> job;
  PoolSettle<T> settle;
  std::optional<T> value;
  std::exception_ptr error;   // what the job (or its queueing) threw
  MainThread::Prepared back;  // runs settled() on the main thread; emptied once posted

  // On the worker.
  void run(MainThread& main) noexcept {
    try {
      value.emplace(job());
    } catch (...) {
      error = std::current_exception();  // refers to the thrown object: takes no memory
    }
    main.post(std::move(back));
  }

  // On the main thread.
  void settled() {
    job = nullptr;
    if (error) report(error);
    auto once = std::move(settle);
    once(std::move(value));
  }
};

}  // namespace pool_job_detail

// Runs `job` on `pool` and settles `settle` with its outcome on `main`'s thread: later, or at
// once when the job cannot be queued. Throws only what `settle` throws.
template <typename T>
void run_on_pool(runtime::TaskPool& pool, MainThread& main, std::function<T()> job,
                 PoolSettle<T> settle) {
  using Hop = pool_job_detail::Hop<T>;
  std::shared_ptr<Hop> hop;
  try {
    hop = std::make_shared<Hop>();
  } catch (...) {
    pool_job_detail::report(std::current_exception());
    settle(std::nullopt);
    return;
  }
  hop->job = std::move(job);
  hop->settle = std::move(settle);
  bool queued = false;
  try {
    hop->back = MainThread::prepare([hop] { hop->settled(); });
    queued = pool.submit([hop, &main] { hop->run(main); });
  } catch (...) {
    hop->error = std::current_exception();
  }
  if (queued) return;
  hop->back = {};  // its work holds the hop
  hop->settled();
}

}  // namespace karvelo::shell
