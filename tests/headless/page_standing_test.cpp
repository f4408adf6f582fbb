// What gives a connection the page's standing: only its token, which the page's own addresses
// carry to this server alone. A local server that holds whatever cookie the browser sends to
// every port of the host floods the connection places with unfinished request heads showing it,
// and the page still loads: its start address, then each of its files as the browser asks for
// them, relative to where the start address sends it, and its channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets/asset_fixture.h"
#include "support/eventually.h"
#include "support/in_process_shell.h"
#include "support/raw_socket.h"

namespace karvelo::testing {
namespace {

using namespace std::chrono_literals;

std::string head(uint16_t port, const std::string& target, const std::string& extra) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra;
}

std::string header_value(const std::string& response, const std::string& name) {
  const auto at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 4;
  return response.substr(start, response.find("\r\n", start) - start);
}

TEST(PageStandingTest, ACookieHoldersFloodOfUnfinishedHeadsLeavesThePageLoading) {
  const shell::AssetResolver resolver{shell::AssetStore(shell::fixture::fixture_asset_table())};
  shell::ConnectionBounds bounds;
  bounds.total = 16;
  bounds.per_peer = 16;
  bounds.on_trial = 4;
  bounds.request_timeout = 60s;  // the flood's heads stay for the whole test
  InProcessShell shell({.commands = {}, .assets = &resolver, .bounds = bounds});
  const uint16_t port = shell.port();

  // The browser opens the start address: it is sent to the page's own address, and given no
  // cookie. The flood holds one named as a page cookie would be.
  const std::string start =
      http_exchange(port, head(port, "/?token=" + shell.token(), "Connection: close\r\n\r\n"), 10s);
  ASSERT_TRUE(start.starts_with("HTTP/1.1 302")) << start;
  EXPECT_EQ(start.find("\r\nSet-Cookie:"), std::string::npos) << start;
  const std::string cookie =
      "Cookie: karvelo_page_" + std::to_string(port) + "=" + std::string(32, '0') + "\r\n";
  const std::string base = "/token=" + shell.token() + "/";
  ASSERT_EQ(header_value(start, "Location"), base + "#key=" + shell.channel_key());

  std::vector<RawSocket> flood;
  for (std::size_t i = 0; i < bounds.total * 3; ++i) {
    flood.emplace_back(port);
    flood.back().write_some(head(port, "/", cookie));  // never finished
  }
  ASSERT_TRUE(eventually([&] {
    return shell.on_main([](const shell::HeadlessServer& s) { return s.connections_held(); }) >=
           bounds.total;
  }));

  // The page's own requests, each on a connection of its own, with the cookie as the browser
  // sends it.
  for (const std::string& file : {std::string(), std::string("assets/index.1a2b3c4d.js"),
                                  std::string("assets/index.5e6f7a8b.css")}) {
    SCOPED_TRACE(base + file);
    const std::string answer =
        http_exchange(port, head(port, base + file, cookie + "Connection: close\r\n\r\n"), 10s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, answer.find("\r\n"));
  }
  RawSocket channel(port, nullptr, 10s);
  EXPECT_TRUE(websocket_upgrade(channel, port, shell.ipc_target()));
}

}  // namespace
}  // namespace karvelo::testing
