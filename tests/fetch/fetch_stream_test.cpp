// fetch_stream in the test process, with its own fake application: the request the options
// describe, the body as chunks carrying the answer's status and one final chunk, the page's
// abort and closing, the limits of the wait for the head and of the body's pace, and the
// failures before and after the head.
#include "fetch/fetch_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>

#include "commands/stream.h"
#include "json/parse.h"
#include "support/content_codings.h"
#include "support/eventually.h"
#include "support/fake_app.h"
#include "support/http_test_server.h"

namespace karvelo::testing {
namespace {

using std::chrono::milliseconds;

// The stream chunks among the events the fake received, in order.
std::vector<commands::StreamChunkPayload> chunks(const FakeApp& fake) {
  std::vector<commands::StreamChunkPayload> seen;
  for (const auto& event : fake.events()) {
    if (event.name != commands::kStreamChunkEvent) continue;
    seen.push_back(json::parse<commands::StreamChunkPayload>(event.payload).value());
  }
  return seen;
}

// The data of every chunk before the final one, joined; fails the test unless exactly the
// last chunk is final and every chunk carries `id` and `status`.
std::string streamed_body(const FakeApp& fake, const std::string& id, uint16_t status) {
  const auto seen = chunks(fake);
  EXPECT_FALSE(seen.empty());
  std::string body;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].id, id);
    EXPECT_EQ(seen[i].status, status);
    EXPECT_EQ(seen[i].done, i + 1 == seen.size()) << i;
    body += seen[i].data;
  }
  EXPECT_EQ(fake.listener_count(commands::kAbortStreamEvent), 0u) << "the abort listener stayed";
  return body;
}

TEST(FetchStreamTest, TheBodyArrivesAsChunksAndEndsWithOneFinalChunk) {
  FakeApp fake;
  HttpTestServer server([](const RecordedRequest&) {
    return whole_answer(201, "h\xC3\xA9llo, stream", {"Content-Type: text/plain"});
  });
  const auto result = fetch::fetch_stream(fake, "s1", server.base_url() + "/echo",
                                          R"(["POST",{"X-Probe":"1"},"the body"])");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(streamed_body(fake, "s1", 201), "h\xC3\xA9llo, stream");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/echo");
  EXPECT_EQ(requests[0].header("x-probe"), "1");
  EXPECT_EQ(requests[0].body, "the body");
}

TEST(FetchStreamTest, ThePagesAbortEndsAHeldBody) {
  FakeApp fake;
  HttpTestServer server([](const RecordedRequest&) -> ScriptedAnswer {
    return {{{milliseconds(0), answer_head(200, {"Content-Length: 10"}) + "part", 0},
             {milliseconds(60000), "-rest!", 0}}};
  });
  auto running = std::async(std::launch::async, [&] {
    return fetch::fetch_stream(fake, "held", server.base_url() + "/slow", R"(["GET",{},""])");
  });
  ASSERT_TRUE(eventually([&] { return chunks(fake).size() == 1; }));
  fake.emit(commands::kAbortStreamEvent, R"({"id":"other"})");
  EXPECT_EQ(running.wait_for(milliseconds(50)), std::future_status::timeout)
      << "another stream's abort ended this one";
  fake.emit(commands::kAbortStreamEvent, R"({"id":"held"})");
  ASSERT_EQ(running.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const auto result = running.get();
  EXPECT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(streamed_body(fake, "held", 200), "part");
}

TEST(FetchStreamTest, FailuresBeforeTheHeadSendNoChunkAndAfterItEndTheStream) {
  FakeApp fake;
  HttpTestServer server([](const RecordedRequest&) -> ScriptedAnswer {
    return {{{milliseconds(0), answer_head(200, {"Content-Length: 10"}) + "cut", 0}}};
  });
  const auto refused =
      fetch::fetch_stream(fake, "bad", server.base_url() + "/", R"(["GE T",{},""])");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "failed to parse method: invalid HTTP method");
  EXPECT_TRUE(fake.events().empty());
  EXPECT_TRUE(server.requests().empty());

  const auto broken = fetch::fetch_stream(fake, "cut", server.base_url() + "/", R"(["GET",{},""])");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message().starts_with("failed to read response: "))
      << broken.error().message();
  EXPECT_EQ(streamed_body(fake, "cut", 200), "cut");
}

// A server that accepts and never answers, and one that writes its head a line at a time:
// every request ends at its limit, however many wait at once, and sends no chunk.
TEST(FetchStreamTest, WaitsForAHeadEndAtTheirLimitsHoweverManyWaitAtOnce) {
  FakeApp fake;
  HttpTestServer server([](const RecordedRequest& request) -> ScriptedAnswer {
    if (request.target != "/trickle") return {{{milliseconds(60000), "", 0}}};
    ScriptedAnswer answer{{{milliseconds(0), "HTTP/1.1 200 OK\r\n", 0}}};
    for (int i = 0; i < 100; ++i) answer.steps.push_back({milliseconds(100), "X-Slow: 1\r\n", 0});
    return answer;
  });
  // The trickle's gaps stay far below the idle limit even with 40 threads under a sanitizer.
  fetch::StreamLimits limits;
  limits.head_wait = {std::chrono::seconds(4), std::chrono::seconds(2)};
  constexpr int kWaits = 40;
  std::vector<std::future<fetch::FetchResult<void>>> runs;
  for (int i = 0; i < kWaits; ++i) {
    runs.push_back(std::async(std::launch::async, [&, i] {
      const std::string target = i % 2 == 0 ? "/silent" : "/trickle";
      return fetch::fetch_stream(fake, "w" + std::to_string(i), server.base_url() + target,
                                 R"(["GET",{},""])", {}, limits);
    }));
  }
  for (int i = 0; i < kWaits; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(runs[i].wait_for(std::chrono::minutes(2)), std::future_status::ready);
    const auto result = runs[i].get();
    ASSERT_FALSE(result.ok());
    const std::string& text = result.error().message();
    EXPECT_TRUE(text.starts_with("failed to call API: ")) << text;
    EXPECT_NE(text.find(i % 2 == 0 ? "no byte of a response head for 2 s"
                                   : "no response head within 4 s"),
              std::string::npos)
        << text;
  }
  EXPECT_TRUE(chunks(fake).empty());
  EXPECT_EQ(fake.listener_count(commands::kAbortStreamEvent), 0u);
}

// The call listens for its abort from its start: one sent while the request waits for its
// head ends it without a chunk.
TEST(FetchStreamTest, AnAbortWhileTheHeadIsAwaitedEndsTheRequest) {
  FakeApp fake;
  HttpTestServer server([](const RecordedRequest&) -> ScriptedAnswer {
    return {{{milliseconds(60000), "", 0}}};
  });
  auto running = std::async(std::launch::async, [&] {
    return fetch::fetch_stream(fake, "early", server.base_url() + "/", R"(["GET",{},""])");
  });
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
  fake.emit(commands::kAbortStreamEvent, R"({"id":"early"})");
  ASSERT_EQ(running.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const auto result = running.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "failed to call API: the request was aborted");
  EXPECT_TRUE(chunks(fake).empty());
}

// A body that comes a byte at a time ends at its pace; one that keeps to it runs to its end.
TEST(FetchStreamTest, ABodyBelowItsPaceEndsAndOneThatKeepsItRunsOn) {
  FakeApp fake;
  HttpTestServer server([](const RecordedRequest& request) -> ScriptedAnswer {
    const bool drip = request.target == "/drip";
    ScriptedAnswer answer{{{milliseconds(0), answer_head(200, {"Content-Length: 60"}), 0}}};
    for (int i = 0; i < (drip ? 60 : 6); ++i) {
      answer.steps.push_back({milliseconds(drip ? 500 : 700), std::string(drip ? 1 : 10, 'x'), 0});
    }
    return answer;
  });
  fetch::StreamLimits limits;
  limits.body_pace = {8, std::chrono::seconds(2)};
  const struct {
    const char* target;
    bool ends_early;
  } cases[] = {{"/drip", true}, {"/steady", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string id = c.target + 1;
    const auto result =
        fetch::fetch_stream(fake, id, server.base_url() + c.target, R"(["GET",{},""])", {}, limits);
    std::string body;
    for (const auto& chunk : chunks(fake)) body += chunk.id == id ? chunk.data : "";
    if (!c.ends_early) {
      EXPECT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(body, std::string(60, 'x'));
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message().starts_with("failed to read response: "));
    EXPECT_NE(result.error().message().find("fewer than 8 bytes of the body in 2 s"),
              std::string::npos)
        << result.error().message();
    EXPECT_LT(body.size(), 10u);
  }
}

// A body that keeps to its pace still ends at its longest time, as a server that sends a few
// bytes just inside each window would otherwise hold its thread for ever; a body that ends
// within it is whole.
TEST(FetchStreamTest, ABodyThatKeepsToItsPaceEndsAtItsLongestTime) {
  FakeApp fake;
  HttpTestServer server([](const RecordedRequest& request) -> ScriptedAnswer {
    const int pieces = request.target == "/trickle" ? 60 : 3;
    ScriptedAnswer answer{{{milliseconds(0), answer_head(200, {"Connection: close"}), 0}}};
    for (int i = 0; i < pieces; ++i) answer.steps.push_back({milliseconds(300), "tick ", 0});
    return answer;
  });
  fetch::StreamLimits limits;
  limits.body_pace = {1, std::chrono::seconds(1), std::chrono::seconds(3)};
  const auto brief = fetch::fetch_stream(fake, "brief", server.base_url() + "/brief",
                                         R"(["GET",{},""])", {}, limits);
  ASSERT_TRUE(brief.ok()) << brief.error().message();
  EXPECT_EQ(streamed_body(fake, "brief", 200), "tick tick tick ");

  const auto started = std::chrono::steady_clock::now();
  const auto trickle = fetch::fetch_stream(fake, "trickle", server.base_url() + "/trickle",
                                           R"(["GET",{},""])", {}, limits);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  ASSERT_FALSE(trickle.ok());
  EXPECT_TRUE(trickle.error().message().starts_with("failed to read response: "));
  EXPECT_NE(trickle.error().message().find("the body did not end within 3 s"), std::string::npos)
      << trickle.error().message();
}

// A body the server compressed unasked is streamed as its text.
TEST(FetchStreamTest, ACompressedBodyIsStreamedDecoded) {
  FakeApp fake;
  const std::string text = "data: " + std::string(2000, 'z') + "\n\n";
  HttpTestServer server([&](const RecordedRequest&) {
    return whole_answer(200, gzip(text), {"Content-Encoding: gzip"});
  });
  const auto result = fetch::fetch_stream(fake, "gz", server.base_url() + "/", R"(["GET",{},""])");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(streamed_body(fake, "gz", 200), text);
}

// The page's closing ends its stream like its abort: a held body with its final chunk, a wait
// for the head without one.
TEST(FetchStreamTest, ThePagesClosingEndsItsStreams) {
  FakeApp fake;
  HttpTestServer server([](const RecordedRequest& request) -> ScriptedAnswer {
    if (request.target == "/silent") return {{{milliseconds(60000), "", 0}}};
    return {{{milliseconds(0), answer_head(200, {"Content-Length: 10"}) + "part", 0},
             {milliseconds(60000), "-rest!", 0}}};
  });
  std::stop_source page;
  const auto run = [&](const char* id, const char* target) {
    return std::async(std::launch::async, [&, id, target] {
      return fetch::fetch_stream(fake, id, server.base_url() + target, R"(["GET",{},""])",
                                 {{}, page.get_token()});
    });
  };
  auto held = run("held", "/held");
  auto silent = run("silent", "/silent");
  ASSERT_TRUE(
      eventually([&] { return chunks(fake).size() == 1 && server.requests().size() == 2; }));
  page.request_stop();
  ASSERT_EQ(held.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  ASSERT_EQ(silent.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const auto ended = held.get();
  EXPECT_TRUE(ended.ok()) << ended.error().message();
  EXPECT_EQ(streamed_body(fake, "held", 200), "part");
  const auto waiting = silent.get();
  ASSERT_FALSE(waiting.ok());
  EXPECT_EQ(waiting.error().message(), "failed to call API: the request was aborted");
}

}  // namespace
}  // namespace karvelo::testing
