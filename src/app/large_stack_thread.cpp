// A joined thread with a chosen stack size; see large_stack_thread.h.
#include "app/large_stack_thread.h"

#include <pthread.h>

namespace karvelo::app {
namespace {

// One Job on the caller's stack carries the work in and the outcome back; joining before return
// keeps it valid for the thread.
struct Job {
  const std::function<void()>* work;
  bool threw = false;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    // An exception leaving the thread's start function would end the process.
    job->threw = true;
  }
  return nullptr;
}

}  // namespace

LargeStackRun run_on_large_stack(const char* name, std::size_t stack_bytes,
                                 const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return LargeStackRun::kNotStarted;
  Job job{&work};
  pthread_t thread;
  // A rejected stack size, such as one below PTHREAD_STACK_MIN, skips creation.
  const bool started = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                       pthread_create(&thread, &attr, &run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return LargeStackRun::kNotStarted;
  pthread_setname_np(thread, name);
  // The join also makes the write to threw visible here without a lock.
  pthread_join(thread, nullptr);
  return job.threw ? LargeStackRun::kEndedAbnormally : LargeStackRun::kReturned;
}

}  // namespace karvelo::app
