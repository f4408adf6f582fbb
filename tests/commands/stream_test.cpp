// The stream protocol: accepted abort payloads, exactly one final chunk on every ending, and
// the abort handler gone before the command settles.
#include "commands/stream.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace karvelo::commands {
namespace {

// A Stream listens for the abort event while it lives, sends its pieces as events through the app
// handle, and on destruction sends the closing chunk and stops listening. FakeApp plays both
// sides: it records what was emitted and hands emitted aborts to the listeners, so the tests can
// count listeners and compare payloads without a real window.
TEST(StreamTest, AbortPayloadForms) {
  // Other keys are skipped at whatever depth, but the array form must hold exactly one element. A
  // second `id` is refused even when it repeats the first or follows a null, so neither the first
  // nor the last one wins.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"id":"abc"})", "abc"},
      {R"(["abc"])", "abc"},
      {R"({"id":"abc","reason":"user"})", "abc"},
      {" \t\r\n{\"id\":\"abc\"}\n ", "abc"},
      {R"({"reason":{"deep":[1,2]},"id":"abc"})", "abc"},
      {R"({"id":5})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["abc","def"])", std::nullopt},
      {R"("abc")", std::nullopt},
      {"", std::nullopt},
      {R"({"id":"abc"}x)", std::nullopt},
      {R"({"id":"abc","id":"abc"})", std::nullopt},
      {R"({"id":null,"id":"abc"})", std::nullopt},
      {R"(5)", std::nullopt},
  };
  for (const auto& [payload, id] : cases) {
    SCOPED_TRACE(payload);
    EXPECT_EQ(read_abort_id(payload), id);
  }
}

TEST(StreamTest, EveryEndingSendsOneFinalChunkAndStopsListening) {
  testing::FakeApp fake;
  {
    Stream stream(fake, "s1");
    EXPECT_EQ(fake.listener_count(commands::kAbortStreamEvent), 1u);
    stream.emit("piece \"1\"");
    // An empty piece is still sent; only `done` tells it from the closing chunk.
    stream.emit("");
  }
  // Unwinding destroys the stream before the handler runs, so the closing chunk goes out on this
  // path too, still with status 200.
  try {
    Stream stream(fake, "s2");
    throw std::runtime_error("failed mid-stream");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(fake.listener_count(commands::kAbortStreamEvent), 0u);
  const auto events = fake.events();
  std::vector<std::string> payloads;
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "fetch-stream-chunk");
    payloads.push_back(e.payload);
  }
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          R"({"id":"s1","data":"piece \"1\"","done":false,"status":200})",
                          R"({"id":"s1","data":"","done":false,"status":200})",
                          R"({"id":"s1","data":"","done":true,"status":200})",
                          R"({"id":"s2","data":"","done":true,"status":200})",
                      }));
}

TEST(StreamTest, AnAbortStopsOnlyTheStreamItNames) {
  testing::FakeApp fake;
  Stream abc(fake, "abc");
  Stream upper(fake, "ABC");
  Stream spaced(fake, "abc ");
  // None of these names a stream here: a longer id, a number, no id, and the right id as a bare
  // string, a form that is not accepted.
  for (const char* payload : {R"({"id":"ABCD"})", R"({"id":5})", "[]", R"("abc")"}) {
    fake.emit("abort-fetch-stream", payload);
  }
  EXPECT_FALSE(abc.cancelled() || upper.cancelled() || spaced.cancelled());
  fake.emit("abort-fetch-stream", R"(["abc"])");
  EXPECT_TRUE(abc.cancelled());
  EXPECT_FALSE(upper.cancelled() || spaced.cancelled());
}

TEST(StreamTest, DeferredStreamsIgnoreAbortsBeforeTheyListen) {
  testing::FakeApp fake;
  Stream stream(fake, "f", Stream::Deferred{});
  // This abort is lost, not queued: the stream is still not cancelled after it, and only the one
  // sent after listen_for_abort takes effect.
  fake.emit("abort-fetch-stream", R"({"id":"f"})");
  EXPECT_FALSE(stream.cancelled());
  stream.set_status(404);
  stream.listen_for_abort();
  fake.emit("abort-fetch-stream", R"({"id":"f"})");
  EXPECT_TRUE(stream.cancelled());
}

}  // namespace
}  // namespace karvelo::commands
