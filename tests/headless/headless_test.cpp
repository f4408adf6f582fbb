// The process over its WebSocket: the synchronous commands, unknown names, the upgrade's
// token, Host and Origin checks, broadcast events, frames that the socket takes slowly, and
// the close request.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "json/parse.h"
#include "shell/settings/app_context_settings.h"
#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/ws_client.h"
#include "support/ws_message_reader.h"

namespace karvelo::testing {
namespace {

TEST(HeadlessTest, AnswersCommandsInOrderAndRefusesUnknownNames) {
  KarveloProcess process;
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  struct Case {
    const char* cmd;
    const char* args;
    bool ok;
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
  std::vector<uint64_t> ids;
  for (const auto& c : cases) ids.push_back(client.send_invoke(c.cmd, c.args));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].cmd);
    auto reply = client.wait_reply(ids[i]);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ok, cases[i].ok);
    const std::string expected =
        std::string(cases[i].ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"error":)") +
        cases[i].value + "}";
    EXPECT_TRUE(reply->text.ends_with(expected)) << reply->text;
  }

  // A malformed frame is ignored and the connection goes on.
  client.send_raw("{not json");
  EXPECT_TRUE(client.invoke("greet", R"({"name":""})").ok);
}

TEST(HeadlessTest, TheUpgradeNeedsTheTokenAndTheListeningOrigin) {
  KarveloProcess process;
  const std::string base = "ws://127.0.0.1:" + std::to_string(process.port()) + "/ipc";
  const std::string origin = "http://127.0.0.1:" + std::to_string(process.port());
  struct Case {
    std::string url;
    std::optional<std::string> origin;
    bool accepted;
  };
  const Case cases[] = {
      {process.ipc_url(), std::nullopt, true},
      {process.ipc_url(), origin, true},
      {process.ipc_url(), "http://localhost:" + std::to_string(process.port()), true},
      {base, std::nullopt, false},
      {base + "?token=", std::nullopt, false},
      {base + "?token=" + process.token() + "0", std::nullopt, false},
      {process.ipc_url(), std::string("http://evil.example"), false},
      {process.ipc_url(), "http://127.0.0.1:" + std::to_string(process.port() + 1), false},
      {"ws://localhost:" + std::to_string(process.port()) + "/ipc?token=" + process.token(),
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " origin " + c.origin.value_or("(none)"));
    WsClient client(c.url, c.origin);
    EXPECT_EQ(client.connected(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(client.refusal_status(), 403u);
    }
  }
}

TEST(HeadlessTest, FramesStayWholeWhenThePageReadsLateAndPingsMeanwhile) {
  using namespace std::chrono_literals;
  KarveloProcess process;
  RawSocket page(process.port());
  ASSERT_TRUE(websocket_upgrade(page, process.port(), "/ipc?token=" + process.token()));
  WsMessageReader reader(page);
  const auto invoke = [&](int id, const std::string& cmd, const std::string& args) {
    return page.write_all(websocket_frame(0x1, true,
                                          R"({"kind":"invoke","id":)" + std::to_string(id) +
                                              R"(,"cmd":")" + cmd + R"(","args":)" + args + "}"));
  };
  ASSERT_TRUE(invoke(1, "plugin:event|listen", R"({"event":"big","handler":7})"));
  ASSERT_TRUE(reader.next(10s).has_value());

  // An event far larger than the sockets hold, then a ping while it is still being written,
  // then a reply behind both: the pong goes out between whole frames, the rest in order.
  const std::string text(24u << 20, 'x');
  ASSERT_TRUE(invoke(2, "plugin:event|emit", R"({"event":"big","payload":")" + text + "\"}"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(page.write_all(websocket_frame(0x9, true, "still there?")));
  ASSERT_TRUE(invoke(3, "greet", R"({"name":"late"})"));

  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    const auto message = reader.next(30s);
    ASSERT_TRUE(message.has_value()) << "after " << i << " messages";
    const auto frame = json::parse_value(*message);
    ASSERT_TRUE(frame.ok()) << frame.error().message();
    if (frame->find("kind")->as_string() == "event") {
      EXPECT_EQ(frame->find("payload")->as_string(), text);
      order.push_back("event");
    } else {
      order.push_back("reply " + frame->find("id")->number_text());
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"event", "reply 2", "reply 3"}));
  EXPECT_EQ(reader.pongs(), 1u);
}

TEST(HeadlessTest, EventsReachEveryListenerAndTheCloseRequestExitsCleanly) {
  KarveloProcess process;
  WsClient first(process.ipc_url());
  WsClient second(process.ipc_url());
  ASSERT_TRUE(first.connected() && second.connected());
  const uint32_t first_id = first.listen("news", 11);
  const uint32_t second_id = second.listen("news", 22);
  EXPECT_NE(first_id, second_id);
  first.emit("news", R"({"text":"ü \"quoted\""})");
  for (auto* client : {&first, &second}) {
    auto event = client->next_event();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->find("event")->as_string(), "news");
    EXPECT_EQ(event->find("payload")->find("text")->as_string(), "ü \"quoted\"");
    EXPECT_EQ(event->find("handler")->number_text(), client == &first ? "11" : "22");
  }
  // After unlisten only the second client hears the event.
  EXPECT_TRUE(first
                  .invoke("plugin:event|unlisten",
                          R"({"event":"news","eventId":)" + std::to_string(first_id) + "}")
                  .ok);
  second.emit("news", "null");
  EXPECT_TRUE(second.next_event().has_value());
  EXPECT_FALSE(first.next_event(std::chrono::milliseconds(300)).has_value());

  EXPECT_EQ(process.terminate(), 0);
  EXPECT_TRUE(process.printed_in_order("window is closing", "exit"));
}

}  // namespace
}  // namespace karvelo::testing
