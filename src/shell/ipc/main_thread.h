// Hands work to the thread that runs the GLib main loop, in the order it was posted: two posts
// from one thread run in that order (a stream's chunks, then its reply). post() is safe from
// any thread; the work runs on the main loop's thread.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

#include "shell/ipc/glib_ptr.h"

namespace karvelo::shell {

class MainThread {
 public:
  // Work is dispatched by `context` (the thread-default context of the main thread).
  explicit MainThread(GMainContext* context);
  ~MainThread();

  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  void post(std::function<void()> work);
  // Whether the calling thread is the one that runs the main loop.
  bool is_current() const { return g_main_context_is_owner(context_.get()); }

  // Runs everything posted so far on the calling thread (for shutdown and tests).
  void drain();

 private:
  static gboolean dispatch(gpointer self) noexcept;
  // Detaches the idle source, if one is attached; the caller holds mutex_.
  void drop_pending();

  GlibPtr<GMainContext, g_main_context_unref> context_;
  std::mutex mutex_;  // guards queue_ and pending_
  std::deque<std::function<void()>> queue_;
  GlibPtr<GSource, g_source_unref> pending_;  // the idle source that will drain queue_, if attached
};

}  // namespace karvelo::shell
