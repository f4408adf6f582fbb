// Two hundred concurrent streams through the real shell and headless front end, with random
// aborts: every stream sends exactly one final chunk, before its reply; every request is
// settled once; no abort handler outlives its stream.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

#include "app/app_handle.h"
#include "commands/command_table.h"
#include "commands/stream.h"
#include "json/parse.h"
#include "support/in_process_shell.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

constexpr int kStreams = 200;
constexpr int kChunksPerStream = 40;

std::string stream_id(unsigned i) {
  std::string id = "s";
  id += std::to_string(i);
  return id;
}

// The stream command the test drives: chunks until cancelled, then an empty reply.
void add_test_stream(commands::CommandTable& table) {
  table.add("test_stream", commands::CommandMode::kLongTask, [](const commands::Arguments& args) {
    commands::Stream stream(args.app(), args.text("id"));
    for (int i = 0; i < kChunksPerStream && !stream.cancelled(); ++i) {
      stream.emit(std::to_string(i));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return commands::Outcome::resolve(std::string());
  });
}

TEST(StreamStressTest, EveryStreamEndsOnceBeforeItsReply) {
  InProcessShell shell({.commands = add_test_stream, .assets = nullptr, .bounds = {}});
  WsClient client(shell.ipc_url());
  ASSERT_TRUE(client.connected());
  client.listen("fetch-stream-chunk", 1);

  std::mt19937 random(20261215);
  std::map<uint64_t, std::string> request_ids;
  for (int i = 0; i < kStreams; ++i) {
    const std::string id = stream_id(i);
    request_ids[client.send_invoke("test_stream", R"({"id":")" + id + R"("})")] = id;
    if (random() % 3 == 0) {
      client.emit("abort-fetch-stream", R"({"id":")" + stream_id(random() % kStreams) + R"("})");
    }
    if (random() % 7 == 0) client.emit("abort-fetch-stream", R"({"id":"nobody"})");
  }
  for (const auto& [request, id] : request_ids) {
    auto reply = client.wait_reply(request, std::chrono::seconds(120));
    ASSERT_TRUE(reply.has_value()) << id;
    EXPECT_TRUE(reply->ok) << reply->text;
  }

  // Replay the arrivals: per stream, chunks, then one final chunk, then one reply.
  std::map<std::string, int> done;
  std::map<std::string, bool> replied;
  std::map<uint64_t, int> replies;
  for (const auto& text : client.arrivals()) {
    auto frame = json::parse_value(text).value();
    if (frame.find("kind")->as_string() == "reply") {
      const uint64_t request = std::stoull(frame.find("id")->number_text());
      auto it = request_ids.find(request);
      if (it == request_ids.end()) continue;  // a listen or emit
      EXPECT_EQ(++replies[request], 1) << "a second reply to the request of " << it->second;
      EXPECT_EQ(done[it->second], 1) << "reply before the final chunk of " << it->second;
      replied[it->second] = true;
    } else if (const auto* payload = frame.find("payload")) {
      const std::string id = payload->find("id")->as_string();
      EXPECT_FALSE(replied[id]) << "chunk after the reply of " << id;
      if (payload->find("done")->as_bool()) ++done[id];
    }
  }
  EXPECT_EQ(replies.size(), request_ids.size());
  for (int i = 0; i < kStreams; ++i) EXPECT_EQ(done[stream_id(i)], 1);
  EXPECT_EQ(shell.app().bus().listener_count("abort-fetch-stream"), 0u);
}

}  // namespace
}  // namespace karvelo::testing
