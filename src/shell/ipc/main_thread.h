// Hands work to the thread that runs the GLib main loop, in the order it was posted: two posts
// from one thread run in that order (a stream's chunks, then its reply). Work may also be
// prepared ahead, taking its memory then, so that a thread that must not fail to post it
// (a worker settling its caller after running out of memory) posts it without taking any.
// post() is safe from any thread; the work runs on the main loop's thread.
#pragma once

#include <glib.h>

#include <functional>
#include <list>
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

  // Work made ready to post; holding it, the queue's room for it is taken already.
  class Prepared {
   public:
    Prepared() = default;
    bool empty() const { return work_.empty(); }

   private:
    friend class MainThread;
    std::list<std::function<void()>> work_;  // one entry, spliced into the queue as it is
  };

  // Throws std::bad_alloc when there is no memory for `work`.
  void post(std::function<void()> work);
  // The same for work made ready before; takes no memory (an empty one posts nothing).
  static Prepared prepare(std::function<void()> work);
  void post(Prepared work) noexcept;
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
  std::list<std::function<void()>> queue_;
  GlibPtr<GSource, g_source_unref> pending_;  // the idle source that will drain queue_, if attached
};

}  // namespace karvelo::shell
