// The main-thread work queue; see main_thread.h.
#include "shell/ipc/main_thread.h"

#include "runtime/task_pool.h"
#include "shell/ipc/callback_guard.h"

namespace karvelo::shell {

MainThread::MainThread(GMainContext* context) : context_(g_main_context_ref(context)) {}

MainThread::~MainThread() {
  std::lock_guard lock(mutex_);
  drop_pending();
}

void MainThread::drop_pending() {
  if (!pending_) return;
  // Dropping our reference alone would leave the source attached, as the context holds its own,
  // and it would still call dispatch with `this`.
  g_source_destroy(pending_.get());
  pending_.reset();
}

void MainThread::post(std::function<void()> work) { post(prepare(std::move(work))); }

MainThread::Prepared MainThread::prepare(std::function<void()> work) {
  Prepared prepared;
  prepared.work_.push_back(std::move(work));
  return prepared;
}

void MainThread::post(Prepared work) noexcept {
  if (work.empty()) return;
  std::lock_guard lock(mutex_);
  // Moves the prepared list node over without allocating, which lets this overload be noexcept.
  queue_.splice(queue_.end(), work.work_);
  // A source already attached will drain this work too, so at most one is pending.
  if (pending_) return;
  // GLib's own allocations end the process when they fail; they never throw.
  pending_.reset(g_idle_source_new());
  g_source_set_priority(pending_.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(pending_.get(), &MainThread::dispatch, this, nullptr);
  g_source_attach(pending_.get(), context_.get());
}

gboolean MainThread::dispatch(gpointer self) noexcept {
  guard_callback("karvelo::shell", [self] { static_cast<MainThread*>(self)->drain(); });
  return G_SOURCE_REMOVE;
}

void MainThread::drain() {
  std::list<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // Cleared under the same lock as the swap: a later post then attaches a new source instead of
    // relying on this spent one.
    drop_pending();
  }
  // Runs unlocked, so work may post again; that lands in the next batch.
  for (auto& work : batch) runtime::run_guarded(work);
}

}  // namespace karvelo::shell
