// The headless front end under a flood of local clients that ask for a large page file and
// never read the answer: the page (with its token) still gets in past the connection caps, the
// file is held once however many ask for it, and the clients are let go once they take
// nothing. The figures are the server's own. Loopback only; every wait is bounded.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "shell/assets/asset_hash.h"
#include "shell/assets/asset_resolver.h"
#include "support/in_process_shell.h"
#include "support/raw_socket.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBigSize = 24u << 20;
constexpr int kFlood = 300;

std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A page of two files: "/index.html" and "/big.bin", 24 MiB that do not compress.
class FloodPage {
 public:
  FloodPage() {
    std::mt19937 random(20261216);
    std::string big(kBigSize, '\0');
    for (char& c : big) c = static_cast<char>(random());
    compressed_[0] = brotli(index_);
    compressed_[1] = brotli(big);
    entries_[0] = {"/index.html", compressed_[0], index_.size()};
    entries_[1] = {"/big.bin", compressed_[1], big.size()};
    // One bucket; a seed that puts the two keys in different slots.
    while (shell::asset_hash(entries_[0].key, displacement_[0]) % 2 ==
           shell::asset_hash(entries_[1].key, displacement_[0]) % 2) {
      ++displacement_[0];
    }
    for (uint32_t i = 0; i < 2; ++i) {
      slots_[shell::asset_hash(entries_[i].key, displacement_[0]) % 2] = i;
    }
    table_ = {entries_, displacement_, slots_, {}};
  }
  const shell::AssetResolver& resolver() const { return resolver_; }

 private:
  const std::string index_ = "<!DOCTYPE html><html><body>page</body></html>";
  std::string compressed_[2];
  shell::AssetEntry entries_[2];
  uint32_t displacement_[1] = {0};
  uint32_t slots_[2] = {};
  shell::AssetTable table_;
  shell::AssetResolver resolver_{shell::AssetStore(table_)};
};

template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string get(uint16_t port, const std::string& target, std::string_view extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         std::string(extra) + "\r\n";
}

TEST(HeadlessFloodTest, ThePageGetsInPastUnreadClientsWhichHoldOneCopyAndAreLetGo) {
  const FloodPage page;
  shell::ConnectionBounds bounds;
  bounds.per_peer = 200;
  bounds.write_timeout = 3s;
  InProcessShell shell({.commands = {}, .assets = &page.resolver(), .bounds = bounds});

  // More clients than the per-peer cap, each asking for the large file and reading nothing.
  std::vector<RawSocket> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.emplace_back(shell.port());
    if (flood.back().connected()) flood.back().write_some(get(shell.port(), "/big.bin"));
  }
  auto held = [&] { return shell.on_main([](const auto& s) { return s.connections_held(); }); };
  auto bytes_held = [&] {
    return shell.on_main([](const auto& s) { return s.page_files()->held_bytes(); });
  };
  ASSERT_TRUE(wait_until([&] { return held() >= bounds.per_peer && bytes_held() > 0; }, 30s));

  // The page itself, from the same address, past the cap: its token lets it in.
  RawSocket index(shell.port());
  ASSERT_TRUE(
      index.write_all(get(shell.port(), "/?token=" + shell.token(), "Connection: close\r\n")));
  const std::string answer = index.read_until_closed(10s, 4096);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find("page</body>"), std::string::npos) << answer;
  WsClient client(shell.ipc_url());
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.invoke("greet", R"({"name":"flooded"})").ok);
  // One without the token is refused.
  EXPECT_TRUE(
      http_exchange(shell.port(), get(shell.port(), "/big.bin"), 10s).starts_with("HTTP/1.1 503"));

  // However many asked for it, the file was held once.
  const std::size_t one_copy = kBigSize + 64;
  EXPECT_LE(shell.on_main([](const auto& s) { return s.page_files()->peak_bytes(); }), one_copy);
  EXPECT_LE(held(), bounds.per_peer + 2);

  // The clients that take nothing are let go, and the copy with them.
  EXPECT_TRUE(wait_until([&] { return held() <= 2 && bytes_held() == 0; }, 30s))
      << held() << " connections, " << bytes_held() << " bytes held";
  EXPECT_TRUE(client.invoke("greet", R"({"name":"after"})").ok);
}

// A reply of 8 MiB to a request of a few bytes.
constexpr std::size_t kReplySize = 8u << 20;
void add_big_reply(commands::CommandTable& table) {
  table.add("test_big_reply", commands::CommandMode::kSync, [](const commands::Arguments&) {
    return commands::Outcome::resolve(std::string(kReplySize, 'r'));
  });
}

TEST(HeadlessFloodTest, WhatPagesLeaveUnreadIsBoundedInTotal) {
  shell::ConnectionBounds bounds;
  bounds.unsent_in_all = 64u << 20;
  InProcessShell shell({.commands = add_big_reply, .assets = nullptr, .bounds = bounds});
  WsClient reader(shell.ipc_url());
  ASSERT_TRUE(reader.connected());

  // Pages that ask for five large replies each and read none: each stays under its own bound,
  // together they are far past the total.
  constexpr int kPages = 10;
  std::vector<RawSocket> pages;
  for (int p = 0; p < kPages; ++p) {
    pages.emplace_back(shell.port());
    ASSERT_TRUE(websocket_upgrade(pages.back(), shell.port(), "/ipc?token=" + shell.token()));
    std::string frames;
    for (int i = 1; i <= 5; ++i) {
      frames += websocket_frame(0x1, true,
                                R"({"kind":"invoke","id":)" + std::to_string(i) +
                                    R"(,"cmd":"test_big_reply","args":{}})");
    }
    ASSERT_TRUE(pages.back().write_all(frames));
  }
  auto total = [&] {
    return shell.on_main([](const auto& s) { return s.output_budget().total(); });
  };
  // Every reply is made (each page's last has been answered or dropped) once the reader's
  // own call, made after them all, is answered.
  EXPECT_TRUE(reader.invoke("greet", R"({"name":"reader"})").ok);
  EXPECT_TRUE(wait_until([&] { return total() <= bounds.unsent_in_all; }, 30s)) << total();
  // The pages cut off were still letting go of theirs while the others were served.
  const uint64_t peak = shell.on_main([](const auto& s) { return s.output_budget().peak(); });
  EXPECT_LE(peak, 2 * bounds.unsent_in_all + 2 * kReplySize);
  RecordProperty("peak_unsent_mib", std::to_string(peak >> 20));
  EXPECT_TRUE(reader.invoke("greet", R"({"name":"still"})").ok);
}

}  // namespace
}  // namespace karvelo::testing
