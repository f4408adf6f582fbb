// The HTTP client against loopback servers that replay scripted answers: what goes on the
// wire, how a streamed body is handed over, and every way a transfer ends.
#include "net/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/content_codings.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"

namespace karvelo::net {
namespace {

using karvelo::testing::answer_head;
using karvelo::testing::AnswerStep;
using karvelo::testing::HttpTestServer;
using karvelo::testing::RecordedRequest;
using karvelo::testing::ScriptedAnswer;
using karvelo::testing::whole_answer;
using std::chrono::milliseconds;

HttpTestServer::Script always(ScriptedAnswer answer) {
  return [answer](const RecordedRequest&) { return answer; };
}

struct Collected {
  std::optional<HttpHead> head;
  std::vector<std::string> pieces;
  NetResult<HttpTransfer> result = NetError("not run");
};

Collected collect(const HttpRequest& request, std::stop_token abort = {}) {
  Collected c;
  const HttpBodySink sink{[&](const HttpHead& head) {
                            c.head = head;
                            return true;
                          },
                          [&](std::string_view piece, std::uint64_t) {
                            c.pieces.emplace_back(piece);
                            return true;
                          }};
  c.result = send_streamed(request, sink, std::move(abort));
  return c;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const auto& p : pieces) all += p;
  return all;
}

TEST(HttpClientTest, AGetSendsOnlyTheClientsDefaultsAndStreamsEachPiece) {
  HttpTestServer server(always({{
      {milliseconds(0), answer_head(200, {"Content-Length: 9", "X-Kind: pieces"}) + "abc", 0},
      {milliseconds(150), "def", 0},
      {milliseconds(150), "ghi", 0},
  }}));
  const auto c = collect({.url = server.base_url() + "/file.gguf"});
  ASSERT_TRUE(c.result.ok()) << c.result.error().message();
  EXPECT_EQ(c.result->end, HttpEnd::kComplete);
  EXPECT_EQ(c.pieces, (std::vector<std::string>{"abc", "def", "ghi"}));
  ASSERT_TRUE(c.head);
  EXPECT_EQ(c.head->status, 200);
  EXPECT_EQ(c.head->content_length, 9u);
  EXPECT_EQ(c.head->headers[1], (HttpHeader{"X-Kind", "pieces"}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].raw, "GET /file.gguf HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 std::to_string(server.port()) + "\r\nAccept: */*\r\n\r\n");
}

TEST(HttpClientTest, APutCarriesItsHeadersAndBodyByteForByte) {
  HttpTestServer server(always(whole_answer(200, "[]")));
  const auto response = send_whole(
      {.method = "PUT",
       .url = server.base_url() + "/api",
       .headers = {{"content-type", "application/json"}, {"Authorization", "Bearer hf_x"}},
       .body = R"({"Name":"a b"})"});
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->body, "[]");
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, R"({"Name":"a b"})");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("authorization"), "Bearer hf_x");
  EXPECT_EQ(request.header("user-agent"), std::nullopt);
}

TEST(HttpClientTest, AnswersEndAsTheirBytesSay) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    bool ok;
    std::string body;  // what the sink saw
    std::string error_start;
  };
  const Case cases[] = {
      {"no Content-Length, ended by the close",
       {{{milliseconds(0), answer_head(200, {"Connection: close"}) + "whole body", 0}}},
       true,
       "whole body",
       ""},
      {"a 404 with a body is an answer", whole_answer(404, "missing"), true, "missing", ""},
      {"a close mid-body",
       {{{milliseconds(0), answer_head(200, {"Content-Length: 100"}) + "only ten..", 0}}},
       false,
       "only ten..",
       "request or response body error for url ("},
      {"a close before the head",
       {{{milliseconds(0), "", 0}}},
       false,
       "",
       "error sending request for url ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server(always(c.answer));
    const auto got = collect({.url = server.base_url() + "/x"});
    EXPECT_EQ(got.result.ok(), c.ok);
    EXPECT_EQ(joined(got.pieces), c.body);
    if (!c.ok) {
      EXPECT_TRUE(got.result.error().message().starts_with(c.error_start + server.base_url()))
          << got.result.error().message();
    }
  }
}

TEST(HttpClientTest, ARedirectToAnotherPortIsFollowedWithoutTheAuthorizationOrCookie) {
  HttpTestServer target(always(whole_answer(200, "moved here")));
  HttpTestServer origin([&](const RecordedRequest& request) {
    if (request.target == "/a") return whole_answer(302, "", {"Location: /same"});
    return whole_answer(302, "", {"Location: " + target.base_url() + "/b"});
  });
  const auto response =
      send_whole({.url = origin.base_url() + "/a",
                  .headers = {{"Authorization", "Bearer hf_secret"}, {"cookie", "s=1"}}});
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->body, "moved here");
  for (const auto& same_origin : origin.requests()) {
    EXPECT_EQ(same_origin.header("authorization"), "Bearer hf_secret");
    EXPECT_EQ(same_origin.header("cookie"), "s=1");
  }
  EXPECT_EQ(target.requests().at(0).target, "/b");
  EXPECT_EQ(target.requests().at(0).header("authorization"), std::nullopt);
  EXPECT_EQ(target.requests().at(0).header("cookie"), std::nullopt);
}

TEST(HttpClientTest, BodiesGoOutWithoutTheClientsContentTypeOrExpectAndHeadReadsNoBody) {
  HttpTestServer server([](const RecordedRequest& request) {
    if (request.target == "/see-other") return whole_answer(303, "", {"Location: /landed"});
    return whole_answer(200, "four");
  });
  const std::string large(2 << 20, 'x');
  ASSERT_TRUE(
      send_whole({.method = "POST", .url = server.base_url() + "/see-other", .body = large}));
  ASSERT_TRUE(send_whole({.method = "PROPFIND",
                          .url = server.base_url() + "/x",
                          .headers = {{"x-blanks", " \t "}, {"x-padded", " a "}},
                          .body = ""}));
  const auto head = send_whole({.method = "HEAD", .url = server.base_url() + "/h"});
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->body, "");
  const auto head_with_body =
      send_whole({.method = "HEAD", .url = server.base_url() + "/h", .body = "sent"});
  ASSERT_TRUE(head_with_body) << head_with_body.error().message();
  EXPECT_EQ(head_with_body->body, "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].body.size(), large.size());
  EXPECT_EQ(requests[0].header("content-type"), std::nullopt);
  EXPECT_EQ(requests[0].header("expect"), std::nullopt);
  EXPECT_EQ(requests[1].method, "GET") << "a 303 turns a POST into a GET";
  EXPECT_EQ(requests[2].method, "PROPFIND");
  EXPECT_EQ(requests[2].header("content-length"), "0");
  EXPECT_EQ(requests[2].header("x-blanks"), "") << "a value of blanks alone is still sent";
  EXPECT_NE(requests[2].raw.find("\r\nx-padded:  a \r\n"), std::string::npos) << requests[2].raw;
  EXPECT_EQ(requests[3].method, "HEAD");
  EXPECT_EQ(requests[4].method, "HEAD");
  EXPECT_EQ(requests[4].body, "sent");
  EXPECT_EQ(requests[4].header("content-type"), std::nullopt);
}

TEST(HttpClientTest, CheckedAddressesRefuseANameThatLeadsIntoTheMachine) {
  HttpTestServer server(always(whole_answer(200, "local")));
  const std::string port = std::to_string(server.port());
  const HttpTestSeams pin{.resolve = {"public.example:" + port + ":127.0.0.1"}};
  const auto pinned = send_whole(
      {.url = "http://public.example:" + port + "/", .check_addresses = true, .test_seams = pin});
  const auto unchecked =
      send_whole({.url = "http://public.example:" + port + "/", .test_seams = pin});
  const auto literal = send_whole({.url = server.base_url() + "/", .check_addresses = true});
  const auto credentials = send_whole({.url = "http://user:pw@public.example:" + port + "/",
                                       .check_addresses = true,
                                       .test_seams = pin});
  ASSERT_FALSE(pinned);
  EXPECT_EQ(pinned.error().message(), "error sending request for url (http://public.example:" +
                                          port + "/): connecting to 127.0.0.1 is not allowed");
  EXPECT_TRUE(unchecked);
  EXPECT_TRUE(literal);
  ASSERT_FALSE(credentials);
  EXPECT_EQ(credentials.error().message().find("pw"), std::string::npos);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClientTest, AProxyAddressWithoutAHostOrPortNumberIsRefusedBeforeAnyRequest) {
  HttpTestServer server(always(whole_answer(200, "")));
  for (const char* proxy : {"http://:8080", "http://127.0.0.1:port", "ftp://127.0.0.1:21"}) {
    const auto refused =
        send_whole({.url = server.base_url() + "/", .proxy = HttpProxy{.url = proxy}});
    ASSERT_FALSE(refused) << proxy;
    EXPECT_NE(refused.error().message().find("builder error: invalid proxy address"),
              std::string::npos)
        << refused.error().message();
  }
  EXPECT_TRUE(server.requests().empty());
}

// A proxy that refuses the tunnel of an https request is named with its status.
TEST(HttpClientTest, AProxysRefusalOfTheTunnelSaysThatTheProxyRefused) {
  HttpTestServer proxy(always(whole_answer(407, "", {"Proxy-Authenticate: Basic realm=\"p\""})));
  const auto refused =
      send_whole({.url = "https://example.test/", .proxy = HttpProxy{.url = proxy.base_url()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "error sending request for url (https://example.test/): the proxy refused the "
            "connection: 407 Proxy Authentication Required");
  EXPECT_EQ(proxy.requests().at(0).method, "CONNECT");
}

// A loopback address is reached directly, whatever proxy the request names; other hosts go
// through it.
TEST(HttpClientTest, ALoopbackAddressIsNeverReachedThroughAProxy) {
  HttpTestServer proxy(always(whole_answer(200, "via proxy")));
  HttpTestServer origin(always(whole_answer(200, "direct")));
  const std::string port = std::to_string(origin.port());
  const HttpProxy through{.url = proxy.base_url()};
  for (const std::string& url : {"http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/",
                                 "http://[::ffff:127.0.0.1]:" + port + "/"}) {
    SCOPED_TRACE(url);
    const auto response = send_whole({.url = url, .proxy = through});
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->body, "direct");
  }
  EXPECT_TRUE(proxy.requests().empty());
  const auto proxied = send_whole({.url = "http://elsewhere.test/x", .proxy = through});
  ASSERT_TRUE(proxied.ok()) << proxied.error().message();
  EXPECT_EQ(proxied->body, "via proxy");
  EXPECT_EQ(proxy.requests().at(0).target, "http://elsewhere.test/x");
}

// A proxy that cannot be reached is named as the proxy, with the system's reason, once.
TEST(HttpClientTest, AProxyThatIsDownIsNamedAsTheProxy) {
  std::uint16_t closed = 0;
  {
    HttpTestServer gone(always(whole_answer(200, "")));
    closed = gone.port();
  }
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed);
  const auto refused = send_whole({.url = "http://elsewhere.test/", .proxy = HttpProxy{proxy}});
  ASSERT_FALSE(refused);
  const std::string& text = refused.error().message();
  EXPECT_EQ(text,
            "error sending request for url (http://elsewhere.test/): the proxy could not be "
            "reached: 127.0.0.1 port " +
                std::to_string(closed) + ": Connection refused");
}

TEST(HttpClientTest, OnlyHttpAndHttpsAreRequestedOnEveryHop) {
  HttpTestServer ftp(always(whole_answer(302, "", {"Location: ftp://127.0.0.1/x"})));
  HttpTestServer loop(always(whole_answer(302, "", {"Location: /again"})));
  for (const auto& [url, max_redirects] : std::vector<std::pair<std::string, long>>{
           {"file:///etc/passwd", 10}, {ftp.base_url(), 10}, {loop.base_url(), 10}}) {
    SCOPED_TRACE(url);
    const auto response = send_whole({.url = url, .max_redirects = max_redirects});
    EXPECT_FALSE(response.ok());
  }
  EXPECT_EQ(loop.requests().size(), 11u);  // the first request and ten redirects
  const auto too_many = send_whole({.url = loop.base_url() + "/", .max_redirects = 10});
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().message(),
            "error following redirect for url (" + loop.base_url() + "/): more than 10 redirects");
}

TEST(HttpClientTest, AddressesAreReadByTheWhatwgRules) {
  HttpTestServer server(always(whole_answer(200, "")));
  const std::string base = server.base_url();
  ASSERT_TRUE(send_whole({.url = base + "/api/models/ow\tner\\x/../re po?q=a b#frag"}).ok());
  EXPECT_EQ(server.requests().at(0).target, "/api/models/owner/re%20po?q=a%20b");

  const auto refused = send_whole({.url = "http://127.0.0.1:99999/"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "error sending request for url (http://127.0.0.1:99999/): builder error: invalid port "
            "number");
  const auto unreachable = send_whole({.url = "http://user:secret@127.0.0.1:1/a b"});
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(unreachable.error().message().starts_with(
      "error sending request for url (http://127.0.0.1:1/a%20b): "))
      << unreachable.error().message();
}

// The server's stall would last a minute: the bounds below tell the limit's end and the abort's
// from it (curl looks at both about once a second while nothing arrives) with room for a busy
// machine's scheduler.
TEST(HttpClientTest, AStallFailsAtItsLimitAndAnAbortEndsAWait) {
  HttpTestServer server(
      always({{{milliseconds(0), answer_head(200, {"Content-Length: 10"}) + "12", 0},
               {milliseconds(60000), "", 0}}}));
  auto start = std::chrono::steady_clock::now();
  const auto stalled =
      collect({.url = server.base_url(), .limits = {.stall = std::chrono::seconds(1)}});
  ASSERT_FALSE(stalled.result.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  // The abort comes once the first piece has arrived, while the transfer waits for the rest.
  std::stop_source abort;
  std::mutex mutex;
  std::condition_variable arrived;
  std::string received;                              // guarded by mutex
  std::chrono::steady_clock::time_point aborted_at;  // written before the abort
  const HttpBodySink sink{[](const HttpHead&) { return true; },
                          [&](std::string_view piece, std::uint64_t) {
                            std::lock_guard lock(mutex);
                            received += piece;
                            arrived.notify_all();
                            return true;
                          }};
  std::jthread aborter([&] {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::minutes(2), [&] { return !received.empty(); });
    aborted_at = std::chrono::steady_clock::now();
    abort.request_stop();
  });
  const auto aborted = send_streamed({.url = server.base_url()}, sink, abort.get_token());
  const auto ended = std::chrono::steady_clock::now();
  aborter.join();
  ASSERT_TRUE(aborted.ok()) << aborted.error().message();
  EXPECT_EQ(aborted->end, HttpEnd::kAborted);
  EXPECT_EQ(received, "12");
  EXPECT_LT(ended - aborted_at, std::chrono::seconds(30));
}

// A server that sends its head and then waits a minute: the head reaches the sink at once, and an
// abort from then on ends the wait for the first body byte (curl looks at it about once a second
// while nothing arrives; the bound leaves a busy machine's scheduler room).
TEST(HttpClientTest, TheHeadArrivesBeforeAnyBodyAndAnAbortEndsTheWaitForTheFirstByte) {
  HttpTestServer server(always({{{milliseconds(0), answer_head(200, {"Content-Length: 5"}), 0},
                                 {milliseconds(60000), "late.", 0}}}));
  std::stop_source abort;
  std::mutex mutex;
  std::condition_variable arrived;
  bool head_seen = false;                            // guarded by mutex
  std::chrono::steady_clock::time_point aborted_at;  // written before the abort
  const HttpBodySink sink{[&](const HttpHead&) {
                            std::lock_guard lock(mutex);
                            head_seen = true;
                            arrived.notify_all();
                            return true;
                          },
                          nullptr};
  std::jthread aborter([&] {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::minutes(2), [&] { return head_seen; });
    aborted_at = std::chrono::steady_clock::now();
    abort.request_stop();
  });
  const auto transfer = send_streamed({.url = server.base_url() + "/"}, sink, abort.get_token());
  const auto ended = std::chrono::steady_clock::now();
  aborter.join();
  ASSERT_TRUE(transfer.ok()) << transfer.error().message();
  EXPECT_EQ(transfer->end, HttpEnd::kAborted);
  ASSERT_TRUE(transfer->head) << "the head was handed over before the body";
  EXPECT_EQ(transfer->head->status, 200);
  EXPECT_EQ(transfer->received, 0u);
  EXPECT_LT(ended - aborted_at, std::chrono::seconds(30));
}

TEST(HttpClientTest, AWholeBodyIsCappedAndASinkCanStopATransfer) {
  HttpTestServer server(
      always({{{milliseconds(0), answer_head(200, {"Connection: close"}), 1000}}}));
  const auto capped = send_whole({.url = server.base_url(), .limits = {.max_body = 999}});
  ASSERT_FALSE(capped.ok());
  EXPECT_NE(capped.error().message().find("larger than 999 bytes"), std::string::npos);

  const HttpBodySink refuse{[](const HttpHead&) { return false; }, nullptr};
  const auto stopped = send_streamed({.url = server.base_url()}, refuse);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->end, HttpEnd::kStopped);
  EXPECT_EQ(stopped->received, 0u);
}

// A body in a content coding comes decoded to a request that decodes, which asks for the
// codings (or lets its own Accept-Encoding speak, or asks for none), and byte for byte as sent
// to one that does not.
TEST(HttpClientTest, ACodedBodyIsDecodedOnlyForARequestThatDecodes) {
  const std::string page = "<p>" + std::string(4000, 'w') + "</p>";
  HttpTestServer server([&](const RecordedRequest& request) -> ScriptedAnswer {
    const std::string coding = request.target.substr(1);
    if (coding == "moved") {
      return {
          {{milliseconds(0),
            answer_head(302, {"Location: /br", "Content-Length: 5", "Connection: close"}) + "moved",
            0}}};
    }
    if (coding == "broken") return whole_answer(200, "plain", {"Content-Encoding: gzip"});
    const std::string body = coding == "gzip"      ? karvelo::testing::gzip(page)
                             : coding == "deflate" ? karvelo::testing::deflate_coded(page)
                                                   : karvelo::testing::brotli(page);
    return whole_answer(200, body, {"Content-Encoding: " + coding});
  });
  const struct {
    const char* target;
    bool decode;
    std::vector<HttpHeader> headers;
    std::optional<std::string> accept_encoding;  // what the request said it takes
    bool ask = true;
  } cases[] = {
      {"/gzip", true, {}, "deflate, gzip, br, zstd"},
      {"/deflate", true, {}, "deflate, gzip, br, zstd"},
      {"/br", true, {}, "deflate, gzip, br, zstd"},
      {"/moved", true, {}, "deflate, gzip, br, zstd"},  // a redirect's own body is not counted
      {"/gzip", true, {{"accept-encoding", "gzip"}}, "gzip"},
      {"/gzip", true, {}, std::nullopt, false},
      {"/br", true, {}, std::nullopt, false},
      {"/gzip", false, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.decode ? " decoded" : " as sent"));
    const auto response = send_whole({.url = server.base_url() + c.target,
                                      .headers = c.headers,
                                      .decode_content = c.decode,
                                      .ask_for_codings = c.ask});
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response->body, c.decode ? page : karvelo::testing::gzip(page));
    EXPECT_EQ(server.requests().back().header("accept-encoding"), c.accept_encoding);
  }
  const auto broken = send_whole({.url = server.base_url() + "/broken", .decode_content = true});
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message().starts_with("request or response body error for url ("))
      << broken.error().message();
}

// Each coded stream must reach its own end, which libcurl's decoder does not check: a body cut
// short in any coding fails (its Content-Length matching what was sent), as do bytes after the
// end and a coding the client cannot undo; stacked codings are undone in turn, and the pieces
// count the bytes that came as they came.
TEST(HttpClientTest, ACodedBodyMustReachTheEndOfItsCoding) {
  using namespace karvelo::testing;
  std::string page;
  for (int i = 0; i < 50000; ++i) page += static_cast<char>('a' + (i % 97) * (i % 89) % 23);
  const auto half = [](const std::string& coded) { return coded.substr(0, coded.size() / 2); };
  const struct {
    const char* name;
    std::string codings;
    std::string body;
    std::string decoded;  // empty: the transfer fails
    std::string reason;
  } cases[] = {
      {"gzip", "gzip", gzip(page), page, ""},
      {"deflate", "deflate", deflate_coded(page), page, ""},
      {"raw deflate", "deflate", zlib_compressed(page, -15), page, ""},
      {"br", "br", brotli(page), page, ""},
      {"zstd in two frames", "zstd", zstd_coded(page) + zstd_coded(page), page + page, ""},
      {"gzip, then br", "gzip, br", brotli(gzip(page)), page, ""},
      {"identity", "identity", page, page, ""},
      {"gzip cut short", "gzip", half(gzip(page)), "",
       "the body ends before the end of its gzip coding"},
      {"deflate cut short", "deflate", half(deflate_coded(page)), "",
       "the body ends before the end of its deflate coding"},
      {"br cut short", "br", half(brotli(page)), "",
       "the body ends before the end of its br coding"},
      {"zstd cut short", "zstd", half(zstd_coded(page)), "",
       "the body ends before the end of its zstd coding"},
      {"the outer coding cut short", "gzip, br", half(brotli(gzip(page))), "",
       "the body ends before the end of its br coding"},
      {"bytes after the gzip stream", "gzip", gzip(page) + "more", "",
       "the body goes on after the end of its gzip coding"},
      {"not gzip at all", "gzip", "plain text", "", "the body's gzip coding is not valid"},
      {"an unknown coding", "compress", "x", "",
       "the body comes in the content coding \"compress\", which cannot be undone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server(always(whole_answer(200, c.body, {"Content-Encoding: " + c.codings})));
    std::string decoded;
    std::uint64_t arrived = 0;
    const HttpBodySink sink{nullptr, [&](std::string_view piece, std::uint64_t so_far) {
                              decoded += piece;
                              EXPECT_GE(so_far, arrived);
                              arrived = so_far;
                              return true;
                            }};
    const auto transfer =
        send_streamed({.url = server.base_url() + "/", .decode_content = true}, sink);
    if (c.reason.empty()) {
      ASSERT_TRUE(transfer.ok()) << transfer.error().message();
      EXPECT_EQ(decoded, c.decoded);
      EXPECT_EQ(arrived, c.body.size());
    } else {
      ASSERT_FALSE(transfer.ok());
      EXPECT_TRUE(transfer.error().message().starts_with(
          "request or response body error for url (" + server.base_url() + "/): " + c.reason))
          << transfer.error().message();
    }
  }
}

TEST(HttpClientTest, TlsIsVerifiedAgainstTheTestCa) {
  const karvelo::testing::TempFolder folder("karvelo-tls");
  const auto identity = karvelo::testing::TlsIdentity::make(folder.path());
  HttpTestServer server(always(whole_answer(200, "secret")), &identity);

  EXPECT_FALSE(send_whole({.url = server.base_url() + "/"}).ok()) << "an unknown CA is refused";
  const auto response = send_whole(
      {.url = server.base_url() + "/", .test_seams = {.ca_file = identity.certificate.string()}});
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response->body, "secret");
}

}  // namespace
}  // namespace karvelo::net
