// A pool job settles its caller on the main thread exactly once, whatever becomes of it: with
// its value, or with nothing when it threw (bad_alloc or anything else) or the pool no longer
// takes work.
#include "shell/ipc/pool_job.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "shell/ipc/glib_ptr.h"

namespace karvelo::shell {
namespace {

// Runs `context` until `done` holds; false when it still does not after two minutes, so that a
// job that never settles fails the test instead of hanging it.
bool iterate_until(GMainContext* context, const std::function<bool()>& done) {
  bool late = false;
  const GlibPtr<GSource, g_source_unref> deadline(g_timeout_source_new_seconds(120));
  g_source_set_callback(
      deadline.get(),
      [](gpointer late_flag) -> gboolean {
        *static_cast<bool*>(late_flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late, nullptr);
  g_source_attach(deadline.get(), context);
  while (!done() && !late) g_main_context_iteration(context, TRUE);
  g_source_destroy(deadline.get());
  return done();
}

TEST(PoolJobTest, SettlesOnTheMainThreadWithTheValueOrWithNothing) {
  const GlibPtr<GMainContext, g_main_context_unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  MainThread main(context.get());
  runtime::TaskPool pool(2);
  const struct {
    const char* name;
    std::function<int()> job;
    std::optional<int> settled;
  } cases[] = {
      {"a value", [] { return 7; }, 7},
      {"bad_alloc", []() -> int { throw std::bad_alloc(); }, std::nullopt},
      {"another exception", []() -> int { throw std::runtime_error("no"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int settles = 0;
    std::optional<int> got;
    std::thread::id on;
    run_on_pool<int>(pool, main, c.job, [&](std::optional<int> value) {
      ++settles;
      got = value;
      on = std::this_thread::get_id();
    });
    ASSERT_TRUE(iterate_until(context.get(), [&] { return settles > 0; })) << "never settled";
    EXPECT_EQ(got, c.settled);
    EXPECT_EQ(on, std::this_thread::get_id());
    main.drain();
    EXPECT_EQ(settles, 1);
  }
  // Shutting down: settled at once, on the calling thread, with nothing.
  pool.shutdown();
  bool ran = false;
  std::optional<std::optional<int>> late;
  run_on_pool<int>(
      pool, main,
      [&ran] {
        ran = true;
        return 1;
      },
      [&late](std::optional<int> value) { late = value; });
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(*late, std::nullopt);
  EXPECT_FALSE(ran);
  g_main_context_pop_thread_default(context.get());
}

}  // namespace
}  // namespace karvelo::shell
