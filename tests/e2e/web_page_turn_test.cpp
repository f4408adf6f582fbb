// A chat turn over a web page, end to end: the karvelo process fetches a loopback page whose
// text holds NUL bytes (a UTF-16 page served without a byte-order mark or a charset, read as
// UTF-8) with crawl_url, and a generation over a tiny generated model whose message holds that
// text streams its answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "llama/installed_fixture.h"
#include "support/http_test_server.h"
#include "support/karvelo_process.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

constexpr uint64_t kHandler = 3;

// `text` in UTF-16LE.
std::string utf16le(const std::string& ascii) {
  std::string bytes;
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

TEST(WebPageTurnTest, APageWithNulBytesStreamsAnAnswer) {
  const std::string page = utf16le("<p>Hello <b>world</b>\x01</p>");
  HttpTestServer origin([&page](const RecordedRequest&) {
    return whole_answer(200, page, {"Content-Type: text/html"});
  });
  KarveloProcess process;
  namespace fixture = llama::testing;
  tools::FixtureModelSpec spec = fixture::fixture_spec(
      {{fixture::kHello, fixture::kWorld}, {fixture::kWorld, "!"}, {"!", "</s>"}});
  spec.default_next = fixture::kHello;
  fixture::install_fixture(process.app_data_dir() / "models", "page", spec);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  client.listen("fetch-stream-chunk", kHandler);

  const ReplyFrame crawled =
      client.invoke("crawl_url", R"({"url":)" + json::to_json(origin.base_url() + "/page") + "}");
  ASSERT_TRUE(crawled.ok) << crawled.text;
  const std::string text = crawled.value.as_string();
  ASSERT_EQ(text, page);

  const std::string args = R"({"id":"turn","args":{"model":"custom","tag":"page","messages":[)"
                           R"({"role":"user","content":)" +
                           json::to_json("Sum this up: " + text) + R"(}],"ctx_size":256}})";
  const uint64_t request = client.send_invoke("llama_stream", args);
  std::vector<std::string> chunks;
  for (;;) {
    const auto event = client.next_event(kStallWait);
    ASSERT_TRUE(event) << "no chunk within a minute";
    const json::JsonValue* payload = event->find("payload");
    if (payload->find("done")->as_bool()) break;
    chunks.push_back(payload->find("data")->as_string());
  }
  const std::optional<ReplyFrame> reply = client.wait_reply(request);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok) << reply->text;
  EXPECT_EQ(chunks, (std::vector<std::string>{" Hello", " world", "!"}));
}

}  // namespace
}  // namespace karvelo::testing
