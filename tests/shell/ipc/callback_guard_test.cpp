// Exceptions thrown inside callbacks that GLib calls from its C frames.
#include "shell/ipc/callback_guard.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/ipc/glib_ptr.h"

namespace karvelo::shell {
namespace {

struct Calls {
  int throwing = 0;
  bool later_ran = false;
};

// Would keep its source when the body returned; the fallback removes it.
gboolean throwing_source(gpointer data) noexcept {
  auto* calls = static_cast<Calls*>(data);
  return guard_callback("test", gboolean{G_SOURCE_REMOVE}, [calls]() -> gboolean {
    ++calls->throwing;
    throw std::runtime_error("thrown inside a source");
  });
}

gboolean later_source(gpointer data) noexcept {
  static_cast<Calls*>(data)->later_ran = true;
  return G_SOURCE_REMOVE;
}

TEST(CallbackGuardTest, AnExceptionInASourceLeavesTheLoopRunningWithTheFallback) {
  const GlibPtr<GMainContext, g_main_context_unref> context(g_main_context_new());
  Calls calls;
  for (GSourceFunc callback : {&throwing_source, &later_source}) {
    const GlibPtr<GSource, g_source_unref> source(g_idle_source_new());
    g_source_set_callback(source.get(), callback, &calls, nullptr);
    g_source_attach(source.get(), context.get());
  }
  for (int i = 0; i < 100 && !calls.later_ran; ++i) g_main_context_iteration(context.get(), FALSE);
  // A few more rounds: a source kept by mistake would be called again.
  for (int i = 0; i < 3; ++i) g_main_context_iteration(context.get(), FALSE);
  EXPECT_TRUE(calls.later_ran);
  EXPECT_EQ(calls.throwing, 1);
}

TEST(CallbackGuardTest, TellsWhetherTheBodyReturned) {
  EXPECT_TRUE(guard_callback("test", [] {}));
  EXPECT_FALSE(guard_callback("test", [] { throw std::runtime_error("thrown"); }));
  EXPECT_FALSE(guard_callback("test", [] { throw 7; }));
  EXPECT_EQ(guard_callback("test", 1, [] { return 2; }), 2);
  EXPECT_EQ(guard_callback("test", 1, []() -> int { throw 7; }), 1);
}

}  // namespace
}  // namespace karvelo::shell
