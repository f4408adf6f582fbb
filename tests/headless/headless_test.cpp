// The process over its WebSocket: the synchronous commands, unknown names, the upgrade's
// path, token, Host and Origin checks, the page's addresses under its token, broadcast events,
// frames that the socket takes slowly, and the close request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "json/parse.h"
#include "shell/settings/app_context_settings.h"
#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/stall_wait.h"
#include "support/ws_client.h"
#include "support/ws_message_reader.h"

namespace karvelo::testing {
namespace {

// Each test starts its own process and drives it from outside, over a WebSocket client, a raw
// socket or plain HTTP, so no state passes from one test to the next. The port, the token and the
// channel address come from that process object. Tables of cases feed two helpers, which cut an
// HTTP answer down to its status, and for page files its redirect target too. Tests on an open
// channel send JSON invocations and pair replies with them by id, while events come to a
// connection only after it has listened.
TEST(HeadlessTest, AnswersCommandsInOrderAndRefusesUnknownNames) {
  KarveloProcess process;
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  struct Case {
    const char* cmd;
    const char* args;
    bool ok;
    // Raw JSON text as it stands in the reply, so strings carry their own quotes. It holds the
    // error when `ok` is false.
    std::string value;
  };
  const Case cases[] = {
      {"greet", R"({"name":"Ann"})", true,
       R"("Hello, Ann! You've been greeted from the back end.")"},
      {"md5", R"({"value":"abc"})", true, R"("900150983cd24fb0d6963f7d28e17f72")"},
      {"count_token", R"({"text":"hello <|endoftext|> world"})", true, "4"},
      {"Greet", R"({"name":"x"})", false, R"("Command Greet not found")"},
      {"md5 ", R"({})", false, R"("Command md5  not found")"},
      {"na\"me", R"({})", false, R"("Command na\"me not found")"},
      {"plugin:nothing|here", R"({})", false,
       R"("Command plugin:nothing|here not allowed by ACL")"},
      {"plugin:window|show", R"({"label":"main"})", true, "null"},
      {"plugin:window|show", R"({"label":"other"})", false, R"("window not found")"},
      {"plugin:app|version", R"({})", true, '"' + std::string(shell::settings::kVersion) + '"'},
      {"plugin:fs|read_file", R"({"path":"/etc/passwd"})", false,
       R"("path not allowed by the fs scope: /etc/passwd")"},
      {"md5", R"({})", false,
       R"("invalid args `value` for command `md5`: command md5 missing required key value")"},
  };
  // All the commands are sent before the first reply is read, so the ids kept here are what pairs
  // each reply with its case.
  std::vector<uint64_t> ids;
  for (const auto& c : cases) ids.push_back(client.send_invoke(c.cmd, c.args));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].cmd);
    auto reply = client.wait_reply(ids[i]);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ok, cases[i].ok);
    // For the `count_token` case this is `,"ok":true,"value":4}`. The closing brace makes the
    // value the last thing in the frame, and whatever comes before `ok` is not compared.
    const std::string expected =
        std::string(cases[i].ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"error":)") +
        cases[i].value + "}";
    EXPECT_TRUE(reply->text.ends_with(expected)) << reply->text;
  }

  // A malformed frame is ignored and the connection goes on.
  client.send_raw("{not json");
  EXPECT_TRUE(client.invoke("greet", R"({"name":""})").ok);
}

// The status of a WebSocket upgrade to `target` sent with `host` and `origin` (none when empty).
unsigned upgrade_status(uint16_t port, const std::string& target, const std::string& host,
                        const std::string& origin) {
  RawSocket socket(port);
  // `host` and `origin` go in unescaped, so a case can hold a line break to send a header twice:
  // "evil.example\r\nHost: " followed by the real host gives two Host lines.
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  request +=
      "Upgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!socket.write_all(request)) return 0;
  // "HTTP/1.1 101" is 12 characters, which is all the status needs. An accepted upgrade keeps the
  // connection open, so waiting for its end would only run into the time limit.
  const std::string answer = socket.read_until_closed(std::chrono::seconds(10), 12);
  // The status starts after the nine characters of "HTTP/1.1 ". A failed write or any other answer
  // gives 0, which is in no case's expected statuses and so fails the test.
  return answer.starts_with("HTTP/1.1 ") ? std::stoul(answer.substr(9, 3)) : 0;
}

TEST(HeadlessTest, TheChannelOpensOnlyOnItsExactPathWithTheTokenTheKeyAndThePagesOrigin) {
  KarveloProcess process;
  const std::string port = std::to_string(process.port());
  const std::string host = "127.0.0.1:" + port;
  const std::string origin = "http://" + host;
  // The leading "&" lets the key be appended to a query that has the token. The case with the key
  // alone drops it with `substr(1)` and puts "?" in its place.
  const std::string key = "&key=" + channel_key_of(process.port(), process.token());
  const std::string token = "?token=" + process.token() + key;
  struct Way {
    std::string query, host, origin;
    bool page;  // the token and the key, with the page's own Host and Origin
  };
  const Way ways[] = {
      {token, host, origin, true},
      {token, "localhost:" + port, "http://localhost:" + port, true},
      {"", host, origin, false},
      {"?token=", host, origin, false},
      {"?token=" + process.token() + key + "0", host, origin, false},
      // The token alone is what every address of the page's files shows.
      {"?token=" + process.token(), host, origin, false},
      {"?token=" + process.token() + "&key=", host, origin, false},
      {"?token=" + process.token() + "&key=" + process.token(), host, origin, false},
      {"?" + key.substr(1), host, origin, false},
      // Two keys are refused, whichever comes last, in any spelling of the name.
      {"?token=" + process.token() + "&key=WRONG" + key, host, origin, false},
      {token + "&key=WRONG", host, origin, false},
      {token + key, host, origin, false},
      {token + "&k%65y=WRONG", host, origin, false},
      {token + "&key", host, origin, false},
      // Two of a header are refused, whichever comes last.
      {token, host, "http://evil.example\r\nOrigin: " + origin, false},
      {token, host, origin + "\r\nOrigin: " + origin, false},
      {token, "evil.example\r\nHost: " + host, origin, false},
      {token, host, "", false},
      {token, host, "null", false},
      {token, host, "http://evil.example", false},
      {token, host, "http://127.0.0.1:" + std::to_string(process.port() + 1), false},
      {token, host, "https://" + host, false},
      {token, "evil.example", origin, false},
      {token, "127.0.0.1:" + std::to_string(process.port() + 1), origin, false},
  };
  // "/%69pc" is "/ipc" itself: an escaped unreserved character is the character (RFC 3986).
  const char* const channel[] = {"/ipc", "/%69pc"};
  // Every path is tried with every way: 20 paths by 24 ways make 480 upgrades, of which only 4 may
  // succeed, the two spellings of the channel's path with the two ways marked `page`. The others
  // differ from "/ipc" by a suffix, an escape, a slash or case; "/ipc%69", for one, decodes to
  // "/ipci".
  const char* const paths[] = {"/ipc",  "/%69pc",  "/ipcx",   "/ipc.",   "/ipc;",
                               "/ipc-", "/ipc~",   "/ipc%00", "/ipc%2F", "/ipc%3F",
                               "/ipc/", "/ipc/x",  "/ipc//",  "/ipc/.",  "/ipc/..",
                               "/IPC",  "/ipc%69", "//ipc",   "/ipc%20", "/ipc.html"};
  for (const char* path : paths) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(path) + way.query + " Host " + way.host + " Origin " + way.origin);
      const unsigned status =
          upgrade_status(process.port(), path + way.query, way.host, way.origin);
      // The `string_view` makes the search compare text; two `const char*` would be compared by
      // address.
      if (way.page && std::ranges::find(channel, std::string_view(path)) != std::end(channel)) {
        EXPECT_EQ(status, 101u);
      } else {
        // Many cases are wrong in both path and credentials, so the test does not fix which check
        // answers first. A status of 0, for no answer at all, still fails.
        EXPECT_TRUE(status == 400u || status == 403u || status == 404u) << status;
      }
    }
  }
  // The test client sends the page's own Origin unless given another.
  WsClient page(process.ipc_url());
  EXPECT_TRUE(page.connected());
  EXPECT_TRUE(page.invoke("greet", R"({"name":""})").ok);
  WsClient foreign(process.ipc_url(), std::string("http://evil.example"));
  EXPECT_FALSE(foreign.connected());
  // Here only the Origin is wrong, so the exact status can be required.
  EXPECT_EQ(foreign.refusal_status(), 403u);
}

// A page-file request's answer: its status and its Location.
struct PageAnswer {
  unsigned status = 0;
  std::string location;
};

// `extra` goes in just before the blank line that ends the head, so it must be whole header lines,
// each with its line break. Every call also checks that the answer sets no cookie.
PageAnswer get_page_file(uint16_t port, const std::string& target, const std::string& extra = "") {
  const std::string answer =
      http_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n" + extra + "\r\n");
  PageAnswer out;
  if (answer.starts_with("HTTP/1.1 ")) out.status = std::stoul(answer.substr(9, 3));
  const auto at = answer.find("\r\nLocation: ");
  if (at != std::string::npos) {
    // 12 is the length of "\r\nLocation: ". An answer without the header leaves `location` empty,
    // which is what the cases without a redirection expect.
    const auto start = at + 12;
    out.location = answer.substr(start, answer.find("\r\n", start) - start);
  }
  EXPECT_EQ(answer.find("\r\nSet-Cookie:"), std::string::npos) << target;
  return out;
}

TEST(HeadlessTest, TheLaunchAddressSendsThePageUnderItsTokenAnotherTokensPathIsPublic) {
  KarveloProcess process;
  const std::string token = process.token();
  const std::string prefix = "/token=" + token;
  // The redirection hands the page's document the channel key, in its fragment.
  const std::string key = "#key=" + channel_key_of(process.port(), token);
  // "#key=" is 5 characters, so the channel key must be as long as the token.
  ASSERT_EQ(key.size(), 5 + token.size());
  // The key must differ from the token, since the token shows in the page's addresses and must not
  // open the channel by itself.
  ASSERT_NE(key, "#key=" + token);
  struct Case {
    std::string target;
    unsigned status;
    std::string location;
  };
  // Only the exact token in the query of an address outside the prefix redirects, and the query is
  // dropped: "/favicon.ico?a=1&token=T" goes to "/token=T/favicon.ico#key=K". Under the prefix the
  // same query is served with 200, so a redirected page is not redirected again.
  const Case cases[] = {
      {"/?token=" + token, 302, prefix + "/" + key},
      {"/index.html?token=" + token, 302, prefix + "/index.html" + key},
      {"/favicon.ico?a=1&token=" + token, 302, prefix + "/favicon.ico" + key},
      {prefix + "/", 200, ""},
      {prefix + "/favicon.ico", 200, ""},
      {prefix + "//favicon.ico", 200, ""},
      {prefix + "/?token=" + token, 200, ""},
      {prefix + "/no/such/route", 200, ""},
      {"/", 200, ""},
      {"/favicon.ico", 200, ""},
      {"/?token=" + token + "0", 200, ""},
      {prefix, 404, ""},
      {prefix + ".", 404, ""},
      // Another token's path, as an earlier run's bookmark: the page that says it is refused.
      {prefix + "0/", 200, ""},
      {prefix + "./", 200, ""},
      {prefix + ";/", 200, ""},
      {"/token=/", 200, ""},
      {"/token=" + std::string(32, '0') + "/", 200, ""},
      {"/token=" + std::string(32, '0') + "/favicon.ico", 200, ""},
      {prefix + "%2F", 404, ""},
      {prefix + "%2Ffavicon.ico", 404, ""},
      {"/token%3D" + token + "/", 404, ""},
      {"/%74oken=" + token + "/", 200, ""},  // "%74" is "t"
      {"/TOKEN=" + token + "/", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const PageAnswer answer = get_page_file(process.port(), c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.location, c.location);
  }
  // No page file is a WebSocket.
  for (const std::string& target :
       {prefix + "/", std::string("/favicon.ico"), "/token=" + std::string(32, '0') + "/"}) {
    SCOPED_TRACE(target);
    const std::string host = "127.0.0.1:" + std::to_string(process.port());
    // Host and Origin are the page's own here, so the refusal comes from the path.
    EXPECT_EQ(upgrade_status(process.port(), target, host, "http://" + host), 404u);
  }
}

TEST(HeadlessTest, FramesStayWholeWhenThePageReadsLateAndPingsMeanwhile) {
  using namespace std::chrono_literals;
  KarveloProcess process;
  RawSocket page(process.port());
  ASSERT_TRUE(websocket_upgrade(page, process.port(), process.ipc_target()));
  WsMessageReader reader(page);
  // Builds the text frame by hand, with an id the caller picks, and returns whether the write went
  // through.
  const auto invoke = [&](int id, const std::string& cmd, const std::string& args) {
    return page.write_all(websocket_frame(0x1, true,
                                          R"({"kind":"invoke","id":)" + std::to_string(id) +
                                              R"(,"cmd":")" + cmd + R"(","args":)" + args + "}"));
  };
  ASSERT_TRUE(invoke(1, "plugin:event|listen", R"({"event":"big","handler":7})"));
  // Taking this reply first means the listener is in place before the event is emitted, and keeps
  // reply 1 out of the order checked below.
  ASSERT_TRUE(reader.next(kStallWait).has_value());

  // An event far larger than the sockets hold, then a ping while it is still being written,
  // then a reply behind both: the pong goes out between whole frames, the rest in order.
  const std::string text(24u << 20, 'x');
  ASSERT_TRUE(invoke(2, "plugin:event|emit", R"({"event":"big","payload":")" + text + "\"}"));
  // Once the event's first bytes are on their way.
  ASSERT_TRUE(page.readable(kStallWait));
  ASSERT_TRUE(page.write_all(websocket_frame(0x9, true, "still there?")));
  ASSERT_TRUE(invoke(3, "greet", R"({"name":"late"})"));

  std::vector<std::string> order;
  // Three messages are due: the event and two replies. The pong is counted by the reader and is
  // not among them.
  for (int i = 0; i < 3; ++i) {
    const auto message = reader.next(kStallWait);
    ASSERT_TRUE(message.has_value()) << "after " << i << " messages";
    const auto frame = json::parse_value(*message);
    ASSERT_TRUE(frame.ok()) << frame.error().message();
    if (frame->find("kind")->as_string() == "event") {
      // Comparing the whole payload shows that no other frame's bytes landed inside the event.
      EXPECT_EQ(frame->find("payload")->as_string(), text);
      order.push_back("event");
    } else {
      order.push_back("reply " + frame->find("id")->number_text());
    }
  }
  // The emitter is a listener too, and gets the event before the reply to its own emit.
  EXPECT_EQ(order, (std::vector<std::string>{"event", "reply 2", "reply 3"}));
  EXPECT_EQ(reader.pongs(), 1u);
}

TEST(HeadlessTest, EventsReachEveryListenerAndTheCloseRequestExitsCleanly) {
  KarveloProcess process;
  WsClient first(process.ipc_url());
  WsClient second(process.ipc_url());
  ASSERT_TRUE(first.connected() && second.connected());
  // 11 and 22 are handler numbers chosen by the clients, while the returned ids are what unlisten
  // takes.
  const uint32_t first_id = first.listen("news", 11);
  const uint32_t second_id = second.listen("news", 22);
  EXPECT_NE(first_id, second_id);
  first.emit("news", R"({"text":"ü \"quoted\""})");
  for (auto* client : {&first, &second}) {
    auto event = client->next_event();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->find("event")->as_string(), "news");
    EXPECT_EQ(event->find("payload")->find("text")->as_string(), "ü \"quoted\"");
    // Each client must get back its own handler number, though both listen to the same event.
    EXPECT_EQ(event->find("handler")->number_text(), client == &first ? "11" : "22");
  }
  // After unlisten only the second client hears the event.
  EXPECT_TRUE(first
                  .invoke("plugin:event|unlisten",
                          R"({"event":"news","eventId":)" + std::to_string(first_id) + "}")
                  .ok);
  second.emit("news", "null");
  // Once the second client has the event, it has been sent out, so the short wait on the first is
  // a fair test of silence. That wait runs its full 300 ms when the test passes.
  EXPECT_TRUE(second.next_event().has_value());
  EXPECT_FALSE(first.next_event(std::chrono::milliseconds(300)).has_value());

  // The process must have ended before its output is searched, as the lines looked for are printed
  // on its way out.
  EXPECT_EQ(process.terminate(), 0);
  EXPECT_TRUE(process.printed_in_order("window is closing", "exit"));
}

}  // namespace
}  // namespace karvelo::testing
