// crawl_url and fetch_stream end to end: the karvelo process with proxy settings that point at
// a loopback proxy, loopback origin servers replaying scripted answers, driven over the
// headless WebSocket as the page drives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "json/writer.h"
#include "support/content_codings.h"
#include "support/eventually.h"
#include "support/http_test_server.h"
#include "support/karvelo_process.h"
#include "support/process_threads.h"
#include "support/temp_folder.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr uint64_t kHandler = 5;
// A name the process pins to 127.0.0.1, as a public name that resolves into the machine would.
constexpr const char* kPublicName = "public.example";
// A page in Shift_JIS that says so only in its markup: 日本 between its tags.
constexpr std::string_view kShiftJisPage = "<meta charset=\"Shift_JIS\"><p>\x93\xFA\x96\x7B</p>";

HttpTestServer::Script by_target(std::function<ScriptedAnswer(const std::string&)> answer) {
  return [answer](const RecordedRequest& request) { return answer(request.target); };
}

std::string redirect_to(const std::string& location) {
  return answer_head(302, {"Location: " + location, "Content-Length: 0", "Connection: close"});
}

class FetchCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    origin_ = std::make_unique<HttpTestServer>(
        by_target([](const std::string& target) { return answer_for(target); }));
    proxy_ = std::make_unique<HttpTestServer>([](const RecordedRequest& request) {
      if (request.method == "CONNECT") return whole_answer(502, "no tunnel");
      return whole_answer(200, "via proxy");
    });
    folder_ = std::make_unique<TempFolder>("karvelo-fetch");
    root_ = folder_->path();
    const fs::path settings = root_ / "config-home" / "com.pembralic.karvelo.settings";
    fs::create_directories(settings);
    std::ofstream(settings / "config.json")
        << R"({"proxy":{"enabled":true,"protocol":"HTTP","server":"127.0.0.1","port":")"
        << proxy_->port()
        << R"(","basicAuth":{"username":"user","password":"pass"},"noProxy":" 127.0.0.1 , )"
        << kPublicName << R"("}})";
    KarveloProcess::Options options;
    options.root = root_;
    options.env = {{"NO_PROXY", std::string("127.0.0.1,") + kPublicName}};
    options.args = {
        "--headless", "--test-resolve",
        std::string(kPublicName) + ":" + std::to_string(origin_->port()) + ":127.0.0.1"};
    process_ = std::make_unique<KarveloProcess>(options);
  }
  static void TearDownTestSuite() {
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) {
      for (const auto& line : process_->lines()) std::cerr << "karvelo: " << line << "\n";
    }
    process_.reset();
    origin_.reset();
    proxy_.reset();
    folder_.reset();
  }

  void SetUp() override {
    client_ = std::make_unique<WsClient>(process_->ipc_url());
    ASSERT_TRUE(client_->connected());
    client_->listen("fetch-stream-chunk", kHandler);
  }

  // The scripted answers of the origin server, by request target.
  static ScriptedAnswer answer_for(const std::string& target) {
    const std::string base = origin_->base_url();
    if (target.starts_with("/hop/")) {
      const int left = std::stoi(target.substr(5));
      if (left == 0) return whole_answer(200, "landed", {"Content-Type: text/plain"});
      return {{{milliseconds(0), redirect_to("/hop/" + std::to_string(left - 1)), 0}}};
    }
    if (target == "/split") {
      return {{{milliseconds(0), answer_head(200, {"Content-Length: 7"}) + "a\xE4\xB8", 0},
               {milliseconds(150),
                "\xAD"
                "b\xC3",
                0},
               {milliseconds(150), "\xA9", 0}}};
    }
    if (target == "/missing") return whole_answer(404, "not here", {"Content-Type: text/plain"});
    if (target == "/latin") {
      return {{{milliseconds(0), redirect_to("/latin-final"), 0}}};
    }
    if (target == "/latin-final") {
      return whole_answer(200, "caf\xE9 \x80", {"Content-Type: text/html; Charset=\"latin1\""});
    }
    if (target == "/bom") {
      return whole_answer(200, std::string("\xFF\xFEh\0i\0", 6),
                          {"Content-Type: text/html; charset=utf-8"});
    }
    if (target == "/cut") {
      return {{{milliseconds(0), answer_head(200, {"Content-Length: 50"}) + "partial", 0}}};
    }
    if (target == "/stall") {
      return {{{milliseconds(0), answer_head(200, {"Content-Length: 99"}) + "first", 0},
               {milliseconds(60000), "", 0}}};
    }
    if (target == "/head-then-wait") {
      return {{{milliseconds(0), answer_head(200, {"Content-Length: 5"}), 0},
               {milliseconds(60000), "late.", 0}}};
    }
    if (target == "/empty") return whole_answer(200, "");
    if (target.starts_with("/silent")) return {{{milliseconds(60000), "", 0}}};
    if (target == "/huge") {
      return {{{milliseconds(0), answer_head(200, {"Content-Length: 16777217"}), 16777217, true}}};
    }
    if (target == "/tail") return whole_answer(200, "ab\xE4\xB8");
    if (target == "/sjis") {
      return whole_answer(200, gzip(kShiftJisPage),
                          {"Content-Type: text/html", "Content-Encoding: gzip"});
    }
    if (target == "/sjis-as-latin") {
      return whole_answer(200, std::string(kShiftJisPage),
                          {"Content-Type: text/html; charset=windows-1252"});
    }
    if (target == "/echo") return whole_answer(200, "echo");
    return whole_answer(500, "unscripted");
  }

  struct Run {
    std::vector<std::string> data;
    std::vector<std::string> statuses;
    int finals = 0;
    bool final_before_reply = true;
    ReplyFrame reply;
  };

  // Invokes fetch_stream and collects its chunks and its reply; `on_chunk` runs after each
  // data chunk.
  Run stream(const std::string& id, const std::string& url, const std::string& options,
             const std::function<void()>& on_chunk = {}) {
    Run run;
    const uint64_t request = client_->send_invoke(
        "fetch_stream", R"({"id":)" + json::to_json(id) + R"(,"url":)" + json::to_json(url) +
                            R"(,"optionsStr":)" + json::to_json(options) + "}");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<ReplyFrame> reply;
    // Frames are handled in arrival order: once the reply is in, every event before it is too.
    while (!reply && std::chrono::steady_clock::now() < deadline) {
      while (auto event = client_->next_event(milliseconds(20))) {
        const json::JsonValue* payload = event->find("payload");
        if (payload->find("id")->as_string() != id) continue;
        run.statuses.push_back(payload->find("status")->number_text());
        if (payload->find("done")->as_bool()) {
          EXPECT_EQ(payload->find("data")->as_string(), "");
          ++run.finals;
        } else {
          EXPECT_EQ(run.finals, 0) << "a data chunk after the final one";
          run.data.push_back(payload->find("data")->as_string());
          if (on_chunk) on_chunk();
        }
      }
      reply = client_->wait_reply(request, milliseconds(0));
    }
    if (!reply) {
      ADD_FAILURE() << "no reply";
      return run;
    }
    run.reply = *reply;
    while (auto late = client_->next_event(milliseconds(0))) {
      EXPECT_NE(late->find("payload")->find("id")->as_string(), id) << "a chunk after the reply";
    }
    const auto& frames = client_->arrivals();
    const auto reply_at = std::find(frames.begin(), frames.end(), reply->text);
    const std::string final_chunk = R"({"id":)" + json::to_json(id) + R"(,"data":"","done":true)";
    for (auto frame = reply_at; frame != frames.end(); ++frame) {
      if (frame->find(final_chunk) != std::string::npos) run.final_before_reply = false;
    }
    return run;
  }

  static std::string get(const std::string& headers = "{}") {
    return R"({"method":"GET","headers":)" + headers + R"(,"body":""})";
  }

  std::string crawl(const std::string& url) {
    const auto reply = client_->invoke("crawl_url", R"({"url":)" + json::to_json(url) + "}");
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.value.as_string();
  }

  static std::unique_ptr<HttpTestServer> origin_;
  static std::unique_ptr<HttpTestServer> proxy_;
  static std::unique_ptr<KarveloProcess> process_;
  static std::unique_ptr<TempFolder> folder_;
  static fs::path root_;
  std::unique_ptr<WsClient> client_;
};

std::unique_ptr<HttpTestServer> FetchCommandsTest::origin_;
std::unique_ptr<HttpTestServer> FetchCommandsTest::proxy_;
std::unique_ptr<KarveloProcess> FetchCommandsTest::process_;
std::unique_ptr<TempFolder> FetchCommandsTest::folder_;
fs::path FetchCommandsTest::root_;

TEST_F(FetchCommandsTest, CrawlFollowsNineRedirectsDecodesByTheFinalCharsetAndElseAnswersEmpty) {
  const std::string base = origin_->base_url();
  EXPECT_EQ(crawl(base + "/hop/9"), "landed");
  EXPECT_EQ(crawl(base + "/hop/10"), "");
  EXPECT_EQ(crawl("HTTP://127.0.0.1:" + std::to_string(origin_->port()) + "/missing"), "not here");
  EXPECT_EQ(crawl(base + "/latin"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(crawl(base + "/bom"), "hi");
  EXPECT_EQ(crawl(base + "/cut"), "");
  EXPECT_EQ(crawl(base + "/empty"), "");
  EXPECT_EQ(crawl(base + "/huge"), "") << "past 16 MiB";
  EXPECT_EQ(crawl(base + "/tail"), "ab\xEF\xBF\xBD");
  const auto before = origin_->requests().size();
  for (const char* bad : {"", "no url", "ftp://127.0.0.1/x", "file:///etc/passwd", "data:,x"}) {
    EXPECT_EQ(crawl(bad), "") << bad;
  }
  EXPECT_EQ(origin_->requests().size(), before) << "nothing is sent for an unusable address";

  const auto reply = client_->invoke("crawl_url", R"({"url":1})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value.as_string(),
            "invalid args `url` for command `crawl_url`: invalid type: integer `1`, expected a "
            "borrowed string");
}

TEST_F(FetchCommandsTest, CrawlReadsAPagesOwnCharsetUnderItsCompressionUnlessTheHeaderNamesOne) {
  const std::string base = origin_->base_url();
  EXPECT_EQ(crawl(base + "/sjis"), "<meta charset=\"Shift_JIS\"><p>\xE6\x97\xA5\xE6\x9C\xAC</p>");
  EXPECT_TRUE(origin_->requests().back().header("accept-encoding"));
  EXPECT_EQ(crawl(base + "/sjis-as-latin"),
            "<meta charset=\"Shift_JIS\"><p>\xE2\x80\x9C\xC3\xBA\xE2\x80\x93{</p>");
}

TEST_F(FetchCommandsTest, APublicNameThatLeadsIntoTheMachineIsRefused) {
  const std::string public_url =
      "http://" + std::string(kPublicName) + ":" + std::to_string(origin_->port()) + "/echo";
  const auto before = origin_->requests().size();
  EXPECT_EQ(crawl(public_url), "");
  const auto run = stream("pub", public_url, get());
  EXPECT_FALSE(run.reply.ok);
  EXPECT_EQ(run.reply.value.as_string(), "failed to call API: error sending request for url (" +
                                             public_url +
                                             "): connecting to 127.0.0.1 is not allowed");
  EXPECT_EQ(run.finals, 0);
  EXPECT_EQ(origin_->requests().size(), before);
}

TEST_F(FetchCommandsTest, AStreamCarriesACharacterSplitBetweenPiecesAndEndsWithOneFinalChunk) {
  const auto run = stream("split", origin_->base_url() + "/split", get());
  std::string joined;
  for (const auto& d : run.data) joined += d;
  EXPECT_EQ(joined,
            "a\xE4\xB8\xAD"
            "b\xC3\xA9");
  EXPECT_GE(run.data.size(), 2u);
  EXPECT_EQ(run.finals, 1);
  EXPECT_TRUE(run.final_before_reply);
  EXPECT_TRUE(run.reply.ok) << run.reply.text;
  EXPECT_EQ(run.reply.value.as_string(), "");
}

TEST_F(FetchCommandsTest, ErrorStatusesStreamAndBrokenBodiesFailAfterTheFinalChunk) {
  auto missing = stream("404", origin_->base_url() + "/missing", get());
  EXPECT_EQ(missing.data, std::vector<std::string>{"not here"});
  EXPECT_EQ(missing.statuses, (std::vector<std::string>{"404", "404"}));
  EXPECT_TRUE(missing.reply.ok);

  auto empty = stream("empty", origin_->base_url() + "/empty", get());
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(empty.finals, 1);

  auto cut = stream("cut", origin_->base_url() + "/cut", get());
  EXPECT_EQ(cut.data, std::vector<std::string>{"partial"});
  EXPECT_EQ(cut.finals, 1);
  EXPECT_FALSE(cut.reply.ok);
  EXPECT_TRUE(cut.reply.value.as_string().starts_with(
      "failed to read response: request or response body error for url (" + origin_->base_url() +
      "/cut): "))
      << cut.reply.text;

  auto hops = stream("hops", origin_->base_url() + "/hop/10", get());
  EXPECT_EQ(hops.finals, 0);
  EXPECT_TRUE(hops.reply.value.as_string().starts_with(
      "failed to call API: error following redirect for url (" + origin_->base_url() + "/hop/10)"))
      << hops.reply.text;

  auto tail = stream("tail", origin_->base_url() + "/tail", get());
  EXPECT_EQ(tail.data, std::vector<std::string>{"ab"});
  EXPECT_EQ(tail.finals, 1);
  EXPECT_EQ(tail.reply.value.as_string(),
            "failed to convert chunk to utf-8: incomplete utf-8 byte sequence from index 2");

  auto bom = stream("bin", origin_->base_url() + "/bom", get());
  EXPECT_TRUE(bom.data.empty());
  EXPECT_EQ(bom.finals, 1);
  EXPECT_EQ(bom.reply.value.as_string(),
            "failed to convert chunk to utf-8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST_F(FetchCommandsTest, AnAbortWithTheIdEndsAStalledBodyCleanly) {
  const auto started = std::chrono::steady_clock::now();
  const auto run = stream("stalled", origin_->base_url() + "/stall", get(), [&] {
    client_->emit("abort-fetch-stream", R"({"id":"other"})");
    client_->emit("abort-fetch-stream", R"("stalled")");
    client_->emit("abort-fetch-stream", R"({"id":5})");
    client_->emit("abort-fetch-stream", R"(["stalled"])");
  });
  EXPECT_EQ(run.data, std::vector<std::string>{"first"});
  EXPECT_EQ(run.finals, 1);
  EXPECT_TRUE(run.reply.ok) << run.reply.text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A server that sends its head and then keeps the body back: the stream is stopped by an
// abort sent once the head has arrived, with one final chunk. Nothing the page sees tells it
// that the head has arrived: an abort that overtakes the head ends the request before it (no
// chunk, "aborted"), and the request is made again with its abort sent later, until one finds
// the body awaited.
TEST_F(FetchCommandsTest, AnAbortEndsAStreamWhoseBodyHasNotBegun) {
  std::optional<ReplyFrame> reply;
  std::vector<std::pair<bool, std::string>> chunks;  // done, status
  for (auto wait = milliseconds(50); wait <= milliseconds(12800); wait *= 2) {
    const std::string id = "quiet" + std::to_string(wait.count());
    const auto before = origin_->requests().size();
    const uint64_t request = client_->send_invoke(
        "fetch_stream", R"({"id":)" + json::to_json(id) + R"(,"url":)" +
                            json::to_json(origin_->base_url() + "/head-then-wait") +
                            R"(,"optionsStr":)" + json::to_json(get()) + "}");
    ASSERT_TRUE(eventually([&] { return origin_->requests().size() > before; }));
    std::this_thread::sleep_for(wait);
    client_->emit("abort-fetch-stream", R"({"id":)" + json::to_json(id) + "}");
    reply = client_->wait_reply(request, std::chrono::seconds(30));
    ASSERT_TRUE(reply) << "the stream was not stopped";
    // The reply comes after the stream's events: once it is in, they are too.
    chunks.clear();
    while (auto event = client_->next_event(milliseconds(0))) {
      const json::JsonValue* payload = event->find("payload");
      if (payload->find("id")->as_string() != id) continue;
      chunks.emplace_back(payload->find("done")->as_bool(), payload->find("status")->number_text());
    }
    if (reply->ok ||
        reply->value != json::JsonValue("failed to call API: the request was aborted")) {
      break;
    }
    EXPECT_TRUE(chunks.empty()) << "a chunk before the head";
  }
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok) << reply->text;
  EXPECT_EQ(chunks, (std::vector<std::pair<bool, std::string>>{{true, "200"}}));
}

// Requests to a server that accepts and never answers: an abort sent right behind its request
// is heard; a page holds at most sixteen at once, each on a thread, and one abort each frees
// them all at once: within a few times what the abort of one waiting alone takes, where one
// after another they would take sixteen times as long.
TEST_F(FetchCommandsTest, AbortsEndRequestsWaitingForTheirHeadAndAPageHoldsSixteen) {
  const auto invoke = [&](const std::string& id) {
    return client_->send_invoke("fetch_stream",
                                R"({"id":)" + json::to_json(id) + R"(,"url":)" +
                                    json::to_json(origin_->base_url() + "/silent/" + id) +
                                    R"(,"optionsStr":)" + json::to_json(get()) + "}");
  };
  const auto expect_aborted = [&](uint64_t request) {
    const auto reply = client_->wait_reply(request);
    ASSERT_TRUE(reply) << "the request was not stopped";
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, json::JsonValue("failed to call API: the request was aborted"));
  };
  // Threads are told apart by id: a thread of earlier work may end at any time meanwhile.
  const pid_t pid = process_->pid();
  const auto idle = thread_ids(pid);
  const uint64_t early = invoke("early");
  client_->emit("abort-fetch-stream", R"({"id":"early"})");
  expect_aborted(early);
  EXPECT_TRUE(eventually([&] { return threads_started_since(pid, idle).empty(); }))
      << "the early request kept its thread";
  const auto before_alone = origin_->requests().size();
  const uint64_t alone = invoke("alone");
  ASSERT_TRUE(eventually([&] { return origin_->requests().size() > before_alone; }));
  const auto alone_aborted_at = std::chrono::steady_clock::now();
  client_->emit("abort-fetch-stream", R"({"id":"alone"})");
  expect_aborted(alone);
  const auto one_abort = std::chrono::steady_clock::now() - alone_aborted_at;
  EXPECT_TRUE(eventually([&] { return threads_started_since(pid, idle).empty(); }))
      << "the aborted request kept its thread";
  const auto before = origin_->requests().size();
  const auto resting = thread_ids(pid);
  std::vector<uint64_t> waiting;
  for (int i = 0; i < 16; ++i) waiting.push_back(invoke("wait" + std::to_string(i)));
  const auto refused = client_->wait_reply(invoke("one-more"));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value,
            json::JsonValue("too many requests of this page are running (at most 16 at once): "
                            "try again when one has ended"));
  eventually([&] { return origin_->requests().size() >= before + 16; });
  EXPECT_EQ(origin_->requests().size(), before + 16) << "the refused one reached the server";
  const auto started = threads_started_since(pid, resting);
  EXPECT_GE(started.size(), 16u);

  const auto aborted_at = std::chrono::steady_clock::now();
  for (int i = 0; i < 16; ++i) {
    client_->emit("abort-fetch-stream", R"({"id":"wait)" + std::to_string(i) + R"("})");
  }
  for (const uint64_t request : waiting) expect_aborted(request);
  // curl hears an abort about once a second while nothing arrives: one alone takes at least
  // that, less only when it happens to look at once.
  const auto all_aborts = std::chrono::steady_clock::now() - aborted_at;
  EXPECT_LT(all_aborts,
            4 * std::max<std::chrono::steady_clock::duration>(one_abort, std::chrono::seconds(1)))
      << "one alone took " << std::chrono::duration<double>(one_abort).count() << " s";
  EXPECT_TRUE(eventually([&] { return still_running(pid, started) == 0; }))
      << "the aborted requests kept their threads";
  EXPECT_FALSE(client_->next_event(milliseconds(200)).has_value()) << "an event before a head";
}

// A page that closes with requests still waiting on servers that never answer ends them all:
// their threads go, and the page that takes its place starts as many again.
TEST_F(FetchCommandsTest, APagesRequestsEndWhenItCloses) {
  const pid_t pid = process_->pid();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto page = std::make_unique<WsClient>(process_->ipc_url());
    ASSERT_TRUE(page->connected());
    const auto before = origin_->requests().size();
    const auto idle = thread_ids(pid);
    std::vector<uint64_t> asked;
    for (int i = 0; i < 15; ++i) {
      const std::string id = "closing" + std::to_string(round) + "-" + std::to_string(i);
      asked.push_back(page->send_invoke("fetch_stream",
                                        R"({"id":)" + json::to_json(id) + R"(,"url":)" +
                                            json::to_json(origin_->base_url() + "/silent/" + id) +
                                            R"(,"optionsStr":)" + json::to_json(get()) + "}"));
    }
    asked.push_back(page->send_invoke(
        "crawl_url", R"({"url":)" + json::to_json(origin_->base_url() + "/silent/crawl") + "}"));
    ASSERT_TRUE(eventually([&] { return origin_->requests().size() == before + 16; }))
        << "a request of the page was refused";
    const auto started = threads_started_since(pid, idle);
    EXPECT_GE(started.size(), 16u);
    page.reset();
    EXPECT_TRUE(eventually([&] { return still_running(pid, started) == 0; }))
        << "the closed page's requests kept their threads";
  }
}

TEST_F(FetchCommandsTest, RequestsCarryTheirMethodHeadersAndBodyAndNothingOfTheClientsOwn) {
  const auto before = origin_->requests().size();
  auto run = stream(
      "echo", origin_->base_url() + "/echo",
      R"({"method":"POST","headers":{"X-Empty":"","X-Blank":"  ","Accept":"text/x","X-Name":"Zoë"},"body":"{\"a\":1}"})");
  ASSERT_TRUE(run.reply.ok) << run.reply.text;
  auto requests = origin_->requests();
  ASSERT_EQ(requests.size(), before + 1);
  const RecordedRequest& sent = requests.back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, "{\"a\":1}");
  EXPECT_EQ(sent.header("accept"), "text/x");
  EXPECT_EQ(sent.header("x-empty"), "");
  EXPECT_EQ(sent.header("x-blank"), "");
  EXPECT_EQ(sent.header("x-name"), "Zoë");
  EXPECT_FALSE(sent.header("content-type"));
  EXPECT_FALSE(sent.header("expect"));
  EXPECT_NE(sent.raw.find("\r\nx-empty:"), std::string::npos) << "names go out in lower case";

  run = stream("lower", origin_->base_url() + "/echo", R"(["get",{},""])");
  EXPECT_EQ(origin_->requests().back().method, "get");
  run = stream("head", origin_->base_url() + "/echo", R"(["HEAD",{},"probe"])");
  EXPECT_TRUE(run.reply.ok);
  EXPECT_TRUE(run.data.empty());
  EXPECT_EQ(origin_->requests().back().method, "HEAD");
  EXPECT_EQ(origin_->requests().back().body, "probe");
}

TEST_F(FetchCommandsTest, RefusalsBeforeTheRequestSendNoEvent) {
  const auto before = origin_->requests().size();
  const std::string url = origin_->base_url() + "/echo";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {url + "|" + R"({"method":"GET"})", "missing field `headers` at line 1 column 16"},
      {url + "|" + get(R"({"x":"a\nb"})"), "invalid HTTP header value for `x`"},
      {url + "|" + get(R"({"Host":"h"})"), "the header `host` is set by the HTTP client"},
      {url + "|" + R"(["G&T",{},""])", "failed to parse method: invalid HTTP method"},
      {url + "|" + R"(["",{},""])", "failed to parse method: invalid HTTP method"},
      {"|" + get(), "failed to parse url: relative URL without a base"},
      {"http://127.0.0.1:70000/|" + get(), "failed to parse url: invalid port number"},
  };
  for (const auto& [input, failure] : cases) {
    const auto bar = input.find('|');
    const auto run = stream("refused", input.substr(0, bar), input.substr(bar + 1));
    EXPECT_FALSE(run.reply.ok) << input;
    EXPECT_EQ(run.reply.value.as_string(), failure) << input;
    EXPECT_EQ(run.statuses.size(), 0u) << input;
  }
  const auto ftp = stream("ftp", "ftp://127.0.0.1/x", get());
  EXPECT_TRUE(ftp.reply.value.as_string().starts_with("failed to call API: ")) << ftp.reply.text;
  EXPECT_EQ(origin_->requests().size(), before);
}

TEST_F(FetchCommandsTest, TheSettingsProxyCarriesOtherHostsWithItsCredentials) {
  const auto proxied_before = proxy_->requests().size();
  auto run = stream("proxied", "http://origin.example:8081/page?q=1", get());
  EXPECT_TRUE(run.reply.ok) << run.reply.text;
  EXPECT_EQ(run.data, std::vector<std::string>{"via proxy"});
  auto requests = proxy_->requests();
  ASSERT_EQ(requests.size(), proxied_before + 1);
  EXPECT_EQ(requests.back().target, "http://origin.example:8081/page?q=1");
  EXPECT_EQ(requests.back().header("proxy-authorization"), "Basic dXNlcjpwYXNz");

  run = stream("tunnel", "https://origin.example/", get());
  EXPECT_FALSE(run.reply.ok);
  EXPECT_TRUE(run.reply.value.as_string().starts_with("failed to call API: ")) << run.reply.text;
  EXPECT_EQ(run.finals, 0);
  requests = proxy_->requests();
  ASSERT_EQ(requests.size(), proxied_before + 2);
  EXPECT_EQ(requests.back().method, "CONNECT");
  EXPECT_EQ(requests.back().target, "origin.example:443");

  run = stream("direct", origin_->base_url() + "/echo", get());
  EXPECT_EQ(run.data, std::vector<std::string>{"echo"});
  EXPECT_EQ(proxy_->requests().size(), proxied_before + 2) << "noProxy leaves the proxy idle";
}

}  // namespace
}  // namespace karvelo::testing
