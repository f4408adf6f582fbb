// The application's shutdown ends the network commands wherever they wait: fetch_stream before
// the response head and while the body is held back, crawl_url and a hub request before their
// answers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/lifecycle.h"
#include "commands/stream.h"
#include "fetch/crawl.h"
#include "fetch/fetch_stream.h"
#include "hub/hub_request.h"
#include "support/eventually.h"
#include "support/fake_app.h"
#include "support/http_test_server.h"

namespace karvelo::testing {
namespace {

using std::chrono::milliseconds;

TEST(FetchShutdownTest, TheShutdownEndsEveryWaitOfBothCommands) {
  FakeApp fake;
  const auto shutdown = std::make_shared<app::ShutdownToken>();
  // fetch_stream is handed only the fake application, so the token must be in its state for the
  // shutdown to reach the streams; the crawl and the hub request take theirs directly.
  ASSERT_TRUE(fake.state().manage(shutdown));
  HttpTestServer server([](const RecordedRequest& request) -> ScriptedAnswer {
    if (request.target == "/held-body") {
      // One of the five announced bytes comes with the head and the other four a minute later, so
      // the body stays unfinished when the shutdown comes.
      return {{{milliseconds(0), answer_head(200, {"Content-Length: 5"}) + "l", 0},
               {milliseconds(60000), "ate.", 0}}};
    }
    return {{{milliseconds(60000), "", 0}}};  // no head at all
  });
  const std::string base = server.base_url();
  const std::string get = R"(["GET",{},""])";

  // A future from std::async joins its thread when destroyed, so the locals captured by reference
  // are declared before it and outlive the thread even when an ASSERT returns early.
  auto held_body = std::async(std::launch::async, [&] {
    return fetch::fetch_stream(fake, "held", base + "/held-body", get);
  });
  // Its first byte has come as a chunk: the stream awaits the rest of the body.
  ASSERT_TRUE(eventually([&] { return fake.events().size() == 1; }));
  auto no_head = std::async(std::launch::async, [&] {
    return fetch::fetch_stream(fake, "silent", base + "/silent", get);
  });
  auto crawl = std::async(std::launch::async,
                          [&] { return fetch::crawl_url(base + "/page", shutdown->token()); });
  auto hub = std::async(std::launch::async, [&] {
    return hub::fetch_hub_answer({shutdown->token()}, "GET", base + "/api/models", {});
  });
  // All four requests must have reached the server before the cancel, or a call could end before
  // the wait under test.
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 4; }));

  shutdown->cancel();
  ASSERT_EQ(held_body.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  ASSERT_EQ(no_head.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  ASSERT_EQ(crawl.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  ASSERT_EQ(hub.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const auto held = held_body.get();
  // Once the head has come, the shutdown ends the stream as a success with a final chunk; before
  // it, the call fails.
  EXPECT_TRUE(held.ok()) << held.error().message();
  const auto silent = no_head.get();
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().message(), "failed to call API: the application is shutting down");
  EXPECT_EQ(crawl.get(), "");
  EXPECT_FALSE(hub.get().ok());

  std::vector<std::string> chunks;
  // Events are taken unfiltered after both streams returned, so a chunk from "silent" or a late
  // "ate." would break the match.
  for (const auto& event : fake.events()) chunks.push_back(event.payload);
  EXPECT_EQ(chunks,
            (std::vector<std::string>{R"({"id":"held","data":"l","done":false,"status":200})",
                                      R"({"id":"held","data":"","done":true,"status":200})"}));
  EXPECT_EQ(fake.listener_count(commands::kAbortStreamEvent), 0u);
}

}  // namespace
}  // namespace karvelo::testing
