// The headless front end under floods of local clients: clients that ask for a large page file
// and never read the answer, idle connections reopened as soon as they are closed, slow
// readers, connections closed as soon as they are open (with Chromium loading the page). The page
// (its token, in its launch address and in its files' paths) still gets in past the connection
// caps with all its files, a cookie gives no one its standing, the file is held once however many
// ask for it, the clients are let go once they take too little, the kernel holds little for them,
// and what pages leave unread is bounded in total, in memory too, the stalest page being cut
// first. The figures are the server's own. Loopback only; every wait is
// bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "brotli_stream.h"
#include "commands/command_table.h"
#include "shell/assets/asset_hash.h"
#include "shell/assets/asset_resolver.h"
#include "support/in_process_shell.h"
#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/stall_wait.h"
#include "support/temp_folder.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBigSize = 24u << 20;
constexpr int kFlood = 300;

// The script of the page: each load calls test_page_loaded over the page's WebSocket (its token
// the first segment of the page's path, "/token=<TOKEN>/", its channel key the fragment the
// redirection gave it, "#key=<KEY>"), then reloads the page.
constexpr std::string_view kLoadScript = R"(
const ws = new WebSocket('ws://' + location.host + '/ipc?' + location.pathname.split('/')[1] + '&' + location.hash.slice(1))
ws.onopen = () => ws.send(JSON.stringify({ kind: 'invoke', id: 1, cmd: 'test_page_loaded', args: {} }))
ws.onmessage = () => { ws.close(); location.reload() }
)";

// A page of three files: "/index.html", its script "/load.js" (named relative to the page, so
// asked for under the token's path) and "/big.bin", 24 MiB that do not compress.
class FloodPage {
 public:
  FloodPage() {
    std::mt19937 random(20261216);
    std::string big(kBigSize, '\0');
    for (char& c : big) c = static_cast<char>(random());
    const std::string_view files[kFiles] = {index_, big, kLoadScript};
    const char* keys[kFiles] = {"/index.html", "/big.bin", "/load.js"};
    for (std::size_t i = 0; i < kFiles; ++i) {
      compressed_[i] = brotli(std::string(files[i]));
      entries_[i] = {keys[i], compressed_[i], files[i].size()};
    }
    // One bucket; a seed that puts the keys in different slots.
    auto apart = [this] {
      bool taken[kFiles] = {};
      for (const auto& entry : entries_) {
        bool& slot = taken[shell::asset_hash(entry.key, displacement_[0]) % kFiles];
        if (slot) return false;
        slot = true;
      }
      return true;
    };
    while (!apart()) ++displacement_[0];
    for (uint32_t i = 0; i < kFiles; ++i) {
      slots_[shell::asset_hash(entries_[i].key, displacement_[0]) % kFiles] = i;
    }
    table_ = {entries_, displacement_, slots_, {}};
  }
  const shell::AssetResolver& resolver() const { return resolver_; }

 private:
  static constexpr std::size_t kFiles = 3;
  const std::string index_ =
      "<!DOCTYPE html><html><head><script src=\"load.js\"></script></head><body>page</body>"
      "</html>";
  std::string compressed_[kFiles];
  shell::AssetEntry entries_[kFiles];
  uint32_t displacement_[1] = {0};
  uint32_t slots_[kFiles] = {};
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

// The page's own address of `file`, under its token.
std::string page_address(const std::string& token, std::string_view file = "") {
  return "/token=" + token + "/" + std::string(file);
}

// Cookies that give no standing: one named as a page cookie of `port` would be, with a made-up
// value, and one of another loopback server.
std::string made_up_cookies(uint16_t port) {
  return "Cookie: karvelo_page_" + std::to_string(port) + "=" + std::string(32, '0') +
         "; session=1\r\n";
}

std::string header_value(const std::string& response, const std::string& name) {
  const auto at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 4;
  return response.substr(start, response.find("\r\n", start) - start);
}

// The bytes the kernel holds unsent on the server's side of its connections: this process's
// sockets whose own port is `port`.
std::size_t kernel_unsent(uint16_t port) {
  std::size_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port) {
      continue;
    }
    int unsent = 0;
    if (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0)
      total += static_cast<std::size_t>(unsent);
  }
  return total;
}

// This process's resident memory now, in bytes.
std::size_t resident() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident_pages = 0;
  statm >> pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The most this process's resident memory grows while it lasts, sampled every 5 ms.
class ResidentPeak {
 public:
  ResidentPeak()
      : base_(resident()), thread_([this] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), resident());
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~ResidentPeak() {
    stop_ = true;
    thread_.join();
  }
  std::size_t growth() const { return peak_ > base_ ? peak_ - base_ : 0; }

 private:
  std::size_t base_;
  std::atomic<std::size_t> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Connections from one address held on a thread of their own, each one the server closes
// opened again at once: idle ones send nothing; slow ones ask for the large file with a small
// receive buffer and take 1 KiB of it a second; keep-alive ones ask for a file and then idle;
// cookie ones ask for the index with made-up cookies (one named as a page cookie would be, one
// of another loopback server); dribbling ones send a request line one byte every 0.4 s;
// connect-and-close ones are closed as soon as they are open, without a word, and opened again.
class Flood {
 public:
  enum class Kind { kIdle, kSlowReaders, kKeepAlive, kFakeCookie, kDribble, kConnectAndClose };
  Flood(uint16_t port, std::size_t count, Kind kind, std::chrono::milliseconds pace = 20ms)
      : thread_([this, port, count, kind, pace] { run(port, count, kind, pace); }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  // The connections opened so far.
  uint64_t opened() const { return opened_; }

 private:
  struct Held {
    RawSocket socket;
    std::size_t sent = 0;  // of a dribbled request
  };
  std::string first_bytes(uint16_t port, Kind kind) const {
    switch (kind) {
      case Kind::kSlowReaders:
        return get(port, "/big.bin");
      case Kind::kKeepAlive:
        return get(port, "/favicon.ico");
      case Kind::kFakeCookie:
        return get(port, "/", made_up_cookies(port));
      default:
        return {};
    }
  }
  void run(uint16_t port, std::size_t count, Kind kind, std::chrono::milliseconds pace) {
    const std::string dribbled = get(port, "/favicon.ico");
    const std::string first = first_bytes(port, kind);
    std::vector<Held> held;
    auto sip = Clock::now();
    auto drip = Clock::now();
    while (!stop_) {
      if (kind == Kind::kConnectAndClose) held.clear();
      std::erase_if(held,
                    [](const Held& h) { return !h.socket.connected() || h.socket.peer_closed(); });
      while (held.size() < count && !stop_) {
        held.push_back({RawSocket(port, nullptr, 200ms, kind == Kind::kSlowReaders ? 4096 : 0)});
        ++opened_;
        if (!first.empty()) held.back().socket.write_some(first);
      }
      if (kind == Kind::kSlowReaders && Clock::now() >= sip) {
        for (auto& h : held) h.socket.read_some(1024);
        sip += 1s;
      }
      if (kind == Kind::kDribble && Clock::now() >= drip) {
        for (auto& h : held) {
          if (h.sent < dribbled.size() && h.socket.write_some(dribbled.substr(h.sent, 1)) == 1) {
            ++h.sent;
          }
        }
        drip += 400ms;
      }
      if (kind != Kind::kConnectAndClose) std::this_thread::sleep_for(pace);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> opened_{0};
  std::thread thread_;
};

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

  // The page itself, from the same address, past the cap: its token lets it in, at the launch
  // address and at the page's own.
  const std::string close = "Connection: close\r\n";
  const std::string launch =
      http_exchange(shell.port(), get(shell.port(), "/?token=" + shell.token(), close));
  EXPECT_TRUE(launch.starts_with("HTTP/1.1 302")) << launch;
  EXPECT_EQ(header_value(launch, "Location"),
            page_address(shell.token()) + "#key=" + shell.channel_key());
  const std::string answer =
      http_exchange(shell.port(), get(shell.port(), page_address(shell.token()), close));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
  EXPECT_NE(answer.find("page</body>"), std::string::npos) << answer.substr(0, 200);
  WsClient client(shell.ipc_url());
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.invoke("greet", R"({"name":"flooded"})").ok);
  // One without the token is refused.
  EXPECT_TRUE(
      http_exchange(shell.port(), get(shell.port(), "/big.bin"), 10s).starts_with("HTTP/1.1 503"));

  // However many asked for it, the file was held once.
  const std::size_t one_copy = kBigSize + 128;  // and the index's few bytes
  EXPECT_LE(shell.on_main([](const auto& s) { return s.page_files()->peak_bytes(); }), one_copy);
  EXPECT_LE(held(), bounds.per_peer + 2);

  // The clients that take nothing are let go, and the copy with them.
  EXPECT_TRUE(wait_until([&] { return held() <= 2 && bytes_held() == 0; }, 30s))
      << held() << " connections, " << bytes_held() << " bytes held";
  EXPECT_TRUE(client.invoke("greet", R"({"name":"after"})").ok);
}

TEST(HeadlessFloodTest, ThePageAndItsFilesGetInWhileAFloodHoldsEveryPlace) {
  const FloodPage page;
  shell::ConnectionBounds bounds;
  bounds.per_peer = 100;
  for (const auto kind : {Flood::Kind::kIdle, Flood::Kind::kSlowReaders}) {
    SCOPED_TRACE(kind == Flood::Kind::kIdle ? "idle connections" : "slow readers");
    InProcessShell shell({.commands = {}, .assets = &page.resolver(), .bounds = bounds});
    auto held = [&] { return shell.on_main([](const auto& s) { return s.connections_held(); }); };
    // Every place and every trial place, and more.
    Flood flood(shell.port(), bounds.per_peer + bounds.on_trial + 20, kind);
    ASSERT_TRUE(wait_until([&] { return held() >= bounds.per_peer; }, 20s));

    // The page's first load shows the token and is sent to the page's own address; no cookie.
    const std::string close = "Connection: close\r\n";
    const std::string first =
        http_exchange(shell.port(), get(shell.port(), "/?token=" + shell.token(), close));
    ASSERT_TRUE(first.starts_with("HTTP/1.1 302")) << first;
    EXPECT_EQ(header_value(first, "Location"),
              page_address(shell.token()) + "#key=" + shell.channel_key());
    EXPECT_EQ(first.find("\r\nSet-Cookie:"), std::string::npos) << first;

    // The page, its files and a reload, each on a connection of its own, under the token's path.
    for (const char* file : {"", "index.html", "load.js", "favicon.ico", ""}) {
      SCOPED_TRACE(file);
      const std::string answer =
          http_exchange(shell.port(), get(shell.port(), page_address(shell.token(), file), close));
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
    }
    // A browser opens a connection a moment before it sends on it: that one is kept while
    // strangers are being answered. (Among idle strangers reopened as fast as they are closed,
    // it cannot be told from them.)
    if (kind == Flood::Kind::kSlowReaders) {
      RawSocket early(shell.port());
      std::this_thread::sleep_for(300ms);
      ASSERT_TRUE(
          early.write_all(get(shell.port(), page_address(shell.token(), "favicon.ico"), close)));
      EXPECT_TRUE(early.read_until_closed(10s).starts_with("HTTP/1.1 200"));
    }
    WsClient client(shell.ipc_url());
    ASSERT_TRUE(client.connected()) << client.refusal_status();
    EXPECT_TRUE(client.invoke("greet", R"({"name":"flooded"})").ok);
  }

  // Past the caps, with trial places free, a request shows the token or is refused: a cookie,
  // made up or another loopback server's, gives no standing.
  bounds.per_peer = 2;
  InProcessShell shell({.commands = {}, .assets = &page.resolver(), .bounds = bounds});
  const uint16_t port = shell.port();
  std::vector<RawSocket> stalled;
  for (int i = 0; i < 2; ++i) {
    stalled.emplace_back(port);
    ASSERT_TRUE(stalled.back().write_all(get(port, "/big.bin")));
  }
  ASSERT_TRUE(wait_until(
      [&] { return shell.on_main([](const auto& s) { return s.connections_held(); }) >= 2; }, 10s));
  const std::string made_up = made_up_cookies(port);
  const std::string others = "Cookie: other=1\r\n";
  const struct {
    std::string target;
    std::string extra;
    const char* status;
  } cases[] = {
      {"/index.html", "", "503"},
      {"/index.html", made_up, "503"},
      {"/index.html", others, "503"},
      {"/?token=" + shell.token(), others, "302"},
      {page_address(shell.token(), "index.html"), others, "200"},
      {page_address(std::string(32, '0'), "index.html"), made_up, "503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.extra);
    EXPECT_TRUE(http_exchange(port, get(port, c.target, c.extra + "Connection: close\r\n"), 10s)
                    .starts_with(std::string("HTTP/1.1 ") + c.status));
  }
  // The head is read as far as it has come: the page's address followed by 20 KiB of other
  // servers' cookies, and the token split across the head's two pieces, still get in past the
  // caps.
  const std::string many = "Cookie: " + std::string(20u << 10, 'o') + "=1\r\n";
  EXPECT_TRUE(
      http_exchange(
          port,
          get(port, page_address(shell.token(), "index.html"), many + "Connection: close\r\n"), 10s)
          .starts_with("HTTP/1.1 200"));
  const std::string request =
      get(port, page_address(shell.token(), "index.html"), "Connection: close\r\n");
  const std::size_t cut = request.find(shell.token()) + shell.token().size() / 2;
  RawSocket split(port);
  ASSERT_TRUE(split.write_all(request.substr(0, cut)));
  std::this_thread::sleep_for(100ms);  // the second piece comes in a packet of its own
  ASSERT_TRUE(split.write_all(request.substr(cut)));
  EXPECT_TRUE(split.read_until_closed(10s, 4096).starts_with("HTTP/1.1 200"));
  // Nobody made room for them: the caps are still full for a stranger.
  EXPECT_TRUE(http_exchange(port, get(port, "/index.html", "Connection: close\r\n"), 10s)
                  .starts_with("HTTP/1.1 503"));
}

// The page's load as a browser makes it, each request on a connection of its own: the launch
// address with the token, sent on to the page's own address, the page there, a file under the
// token's path on a connection opened a moment before it is sent on, then its WebSocket and a
// greet. Each connection may take as long as a browser waits for it (its handshake sent again
// when the server's full queue drops it). Answers whether all of it came.
template <typename Server>
bool load_page(const Server& process) {
  const uint16_t port = process.port();
  const std::string close = "Connection: close\r\n";
  const std::string home = page_address(process.token());
  const std::string launch = http_exchange(port, get(port, "/?token=" + process.token(), close));
  if (!launch.starts_with("HTTP/1.1 302") ||
      !header_value(launch, "Location").starts_with(home + "#key=") ||
      !http_exchange(port, get(port, home, close)).starts_with("HTTP/1.1 200")) {
    return false;
  }
  RawSocket early(port, nullptr, 10s);
  std::this_thread::sleep_for(300ms);
  if (!early.write_all(get(port, page_address(process.token(), "index.html"), close)) ||
      !early.read_until_closed(10s).starts_with("HTTP/1.1 200")) {
    return false;
  }
  WsClient client(process.ipc_url());
  return client.connected() && client.invoke("greet", R"({"name":"flooded"})").ok;
}

// Floods from the page's own address that open again at once every connection the server
// closes, more than its places for one address and its trial places: whatever they send (made-up
// cookies too), the page's fresh connections, each showing its token, get in. The caps are set
// small, so that the flood that passes them is small too.
TEST(HeadlessFloodTest, ThePageGetsInUnderFloodsThatReopenAtOnce) {
  const struct {
    Flood::Kind kind;
    const char* name;
  } shapes[] = {{Flood::Kind::kKeepAlive, "a file, then idle on keep-alive"},
                {Flood::Kind::kFakeCookie, "the index with made-up cookies"},
                {Flood::Kind::kDribble, "a request line a byte at a time"}};
  constexpr int kLoads = 5;
  constexpr int kGreets = 20;
  const FloodPage page;
  shell::ConnectionBounds bounds;
  bounds.per_peer = 64;
  bounds.on_trial = 32;
  InProcessShell process({.commands = {}, .assets = &page.resolver(), .bounds = bounds});
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    {
      constexpr std::size_t kFloodSize = 100;
      Flood flood(process.port(), kFloodSize, shape.kind, 1ms);
      ASSERT_TRUE(wait_until([&] { return flood.opened() >= 2 * kFloodSize; }, 20s));
      int loaded = 0;
      for (int i = 0; i < kLoads; ++i) loaded += load_page(process) ? 1 : 0;
      int greeted = 0;
      for (int i = 0; i < kGreets; ++i) {
        WsClient client(process.ipc_url());
        greeted += client.connected() && client.invoke("greet", R"({"name":"fresh"})").ok;
      }
      EXPECT_EQ(loaded, kLoads);
      EXPECT_EQ(greeted, kGreets);
    }
    // What is left of the flood times out before the next one.
    ASSERT_TRUE(wait_until([&] { return load_page(process); }, 20s));
  }
}

// Debian's Chromium, headless, with a profile of its own, showing `url` until it goes; it and
// the processes it starts form a process group of their own, ended together.
class Chromium {
 public:
  explicit Chromium(const std::string& url) {
    const std::string profile = "--user-data-dir=" + profile_.path().string();
    std::vector<std::string> args = {"/usr/bin/chromium",
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     profile,
                                     url};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
  }
  ~Chromium() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  TempFolder profile_{"karvelo-chromium"};
  pid_t pid_ = -1;
};

// Two threads that open connections to the page's port and close them at once without a word
// (the listener's queue full of connections whose peer is gone, the kernel answering the rest
// with SYN cookies, so the browser's connections come before their requests): Chromium loads
// and reloads the page, its script and its WebSocket every time.
TEST(HeadlessFloodTest, ChromiumLoadsAndReloadsThePageUnderAConnectAndCloseFlood) {
  if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/chromium";
  constexpr int kLoads = 12;
  const FloodPage page;
  std::atomic<int> loads{0};
  auto add_loaded = [&loads](commands::CommandTable& table) {
    table.add("test_page_loaded", commands::CommandMode::kSync,
              [&loads](const commands::Arguments&) {
                ++loads;
                return commands::Outcome::resolve(true);
              });
  };
  InProcessShell shell({.commands = add_loaded, .assets = &page.resolver(), .bounds = {}});
  Flood first(shell.port(), 1, Flood::Kind::kConnectAndClose);
  Flood second(shell.port(), 1, Flood::Kind::kConnectAndClose);
  ASSERT_TRUE(wait_until([&] { return first.opened() + second.opened() >= 1000; }, 20s));

  const auto start = Clock::now();
  Chromium chromium("http://127.0.0.1:" + std::to_string(shell.port()) +
                    "/?token=" + shell.token());
  ASSERT_TRUE(chromium.started());
  // A load that fails shows Chromium's error page, which reloads nothing: the count stops.
  int seen = 0;
  auto last = Clock::now();
  while (loads < kLoads && Clock::now() - last < 30s) {
    if (loads > seen) {
      seen = loads;
      last = Clock::now();
    }
    std::this_thread::sleep_for(50ms);
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_GE(loads, kLoads) << "a load failed after " << loads << " of " << kLoads;
  RecordProperty("loads", std::to_string(loads.load()));
  RecordProperty("loads_ms", std::to_string(took.count()));
  RecordProperty("flood_connections", std::to_string(first.opened() + second.opened()));
}

// A flood on a thread of its own that connects without blocking, as fast as the kernel
// completes its connects: in the connect-and-close shape `in_flight` connects at once from each
// of `sources` in turn, each closed as soon as it opens and replaced at once; in the silent
// shape connects from `sources` at `per_second`, each held without a word until the server
// closes it (at most `in_flight` held, the oldest closed first).
class ConnectStorm {
 public:
  enum class Shape { kConnectAndClose, kSilent };
  ConnectStorm(uint16_t port, Shape shape, std::vector<std::string> sources, std::size_t in_flight,
               int per_second = 0)
      : thread_([=, this] { run(port, shape, sources, in_flight, per_second); }) {}
  ~ConnectStorm() {
    stop_ = true;
    thread_.join();
  }
  // The connects that completed so far (in the silent shape: that were made).
  uint64_t opened() const { return opened_; }

 private:
  void run(uint16_t port, Shape shape, const std::vector<std::string>& sources,
           std::size_t in_flight, int per_second) {
    const int events = ::epoll_create1(EPOLL_CLOEXEC);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<sockaddr_in> from(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
      from[i].sin_family = AF_INET;
      ::inet_pton(AF_INET, sources[i].c_str(), &from[i].sin_addr);
    }
    std::deque<int> held;  // in the silent shape, oldest first
    std::size_t open = 0;
    std::size_t next_source = 0;
    auto connect_one = [&] {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
      const sockaddr_in& source = from[next_source++ % from.size()];
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
          (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0 &&
           errno != EINPROGRESS)) {
        ::close(fd);
        return false;
      }
      epoll_event event{};
      event.events = shape == Shape::kConnectAndClose ? EPOLLOUT : EPOLLRDHUP;
      event.data.fd = fd;
      ::epoll_ctl(events, EPOLL_CTL_ADD, fd, &event);
      ++open;
      if (shape == Shape::kSilent) {
        held.push_back(fd);
        ++opened_;
      }
      return true;
    };
    auto close_one = [&](int fd) {
      ::close(fd);
      --open;
    };
    auto next_burst = Clock::now();
    std::vector<epoll_event> ready(1024);
    while (!stop_) {
      if (shape == Shape::kConnectAndClose) {
        while (open < in_flight * sources.size() && connect_one()) {
        }
      } else if (Clock::now() >= next_burst) {
        // A hundredth of a second's connects at a time.
        for (int i = 0; i < std::max(per_second / 100, 1); ++i) {
          if (held.size() >= in_flight) {
            close_one(held.front());
            held.pop_front();
          }
          connect_one();
        }
        next_burst += 10ms;
      }
      const int n = ::epoll_wait(events, ready.data(), static_cast<int>(ready.size()), 5);
      for (int i = 0; i < n; ++i) {
        const int fd = ready[i].data.fd;
        if (shape == Shape::kConnectAndClose) {
          int error = 0;
          socklen_t size = sizeof error;
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
          if (error == 0) ++opened_;
          close_one(fd);
        } else {
          // Closed by the server.
          std::erase(held, fd);
          close_one(fd);
        }
      }
    }
    for (const int fd : held) ::close(fd);
    ::close(events);
  }

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> opened_{0};
  std::thread thread_;
};

// Loads of the page in Chromium, each one counted by the page's call of test_page_loaded.
class ChromiumLoads {
 public:
  explicit ChromiumLoads(const shell::AssetResolver& assets)
      : shell_({.commands =
                    [this](commands::CommandTable& table) {
                      table.add("test_page_loaded", commands::CommandMode::kSync,
                                [this](const commands::Arguments&) {
                                  ++loads_;
                                  return commands::Outcome::resolve(true);
                                });
                    },
                .assets = &assets,
                .bounds = {}}) {}
  uint16_t port() const { return shell_.port(); }
  // Starts Chromium on the page and answers how long its `count` loads after the first took
  // (each one a reload the page makes), or nothing when the loads stopped for a minute: a load
  // that fails shows Chromium's error page, which reloads nothing.
  std::optional<std::chrono::milliseconds> time(int count) {
    const int start = loads_;
    Chromium chromium("http://127.0.0.1:" + std::to_string(shell_.port()) +
                      "/?token=" + shell_.token());
    if (!chromium.started()) return std::nullopt;
    Clock::time_point first;
    int seen = start;
    auto last = Clock::now();
    while (loads_ < start + 1 + count) {
      if (loads_ > seen) {
        if (seen == start) first = Clock::now();
        seen = loads_;
        last = Clock::now();
      }
      if (Clock::now() - last > 60s) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first);
  }

 private:
  std::atomic<int> loads_{0};
  InProcessShell shell_;
};

// Floods that leave the listener no room in its queues unless it accepts as fast as they
// connect: connect-and-close floods from four other loopback addresses, as many connects in
// flight as one thread keeps, and silent connects from the page's own address reopened at 700 a
// second. Chromium loads and reloads the page each time, its loads under each flood within a few
// times as long as without one on the same machine (the flood's factor; the quiet time is the
// slower of a quiet run before and one after, so that the machine's other work weighs on both).
TEST(HeadlessFloodTest, ChromiumLoadsWithinAFewTimesItsQuietTimeUnderFloodsFromOtherAddresses) {
  if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/chromium";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A claim about time, made for the build users run: a sanitizer multiplies what each flood
  // connection costs the server and not what a quiet load costs it.
  GTEST_SKIP() << "the loads' times under floods are measured without a sanitizer";
#endif
  constexpr int kLoads = 8;
  const FloodPage page;
  ChromiumLoads chromium(page.resolver());
  const auto before = chromium.time(kLoads);
  ASSERT_TRUE(before) << "Chromium's loads stopped without a flood";
  const struct {
    const char* name;
    ConnectStorm::Shape shape;
    std::vector<std::string> sources;
    std::size_t in_flight;
    int per_second;
  } floods[] = {
      {"connect-and-close from 127.0.0.2-5",
       ConnectStorm::Shape::kConnectAndClose,
       {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"},
       2000,
       0},
      {"silent connects from 127.0.0.1", ConnectStorm::Shape::kSilent, {"127.0.0.1"}, 4000, 700},
  };
  // How many times the quiet loads' time the flooded ones may take.
  constexpr int kFactor = 3;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> flooded;
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.name);
    ConnectStorm storm(chromium.port(), flood.shape, flood.sources, flood.in_flight,
                       flood.per_second);
    ASSERT_TRUE(wait_until([&] { return storm.opened() >= 2000; }, 180s));
    const auto took = chromium.time(kLoads);
    ASSERT_TRUE(took) << "a load failed";
    flooded.emplace_back(flood.name, *took);
    RecordProperty(std::string(flood.name) + " ms", std::to_string(took->count()));
  }
  const auto after = chromium.time(kLoads);
  ASSERT_TRUE(after) << "Chromium's loads stopped once the floods had ended";
  const auto quiet = std::max(*before, *after);
  RecordProperty("quiet ms", std::to_string(quiet.count()));
  for (const auto& [name, took] : flooded) {
    EXPECT_LE(took, kFactor * quiet) << name << ": " << kLoads << " loads took " << took.count()
                                     << " ms, " << quiet.count() << " ms without a flood";
  }
}

// A head that comes a byte at a time is answered once it has all come, from the page's address
// and from another; one whose peer goes away in the middle of it is let go then, not at its
// request timeout (set far beyond the test's waits here).
TEST(HeadlessFloodTest, AHeadSentAByteAtATimeIsAnsweredAndOneCutShortIsLetGo) {
  const FloodPage page;
  shell::ConnectionBounds bounds;
  bounds.request_timeout = 600s;
  InProcessShell shell({.commands = {}, .assets = &page.resolver(), .bounds = bounds});
  const uint16_t port = shell.port();
  auto held = [&] { return shell.on_main([](const auto& s) { return s.connections_held(); }); };
  const std::string request = get(port, "/index.html", "Connection: close\r\n");
  for (const char* source : {static_cast<const char*>(nullptr), "127.0.0.2"}) {
    SCOPED_TRACE(source ? source : "127.0.0.1");
    RawSocket dribbler(port, source);
    for (const char c : request) {
      ASSERT_TRUE(dribbler.write_all(std::string(1, c)));
      std::this_thread::sleep_for(2ms);  // a segment for each byte
    }
    EXPECT_TRUE(dribbler.read_until_closed(60s).starts_with("HTTP/1.1 200"));
    ASSERT_TRUE(wait_until([&] { return held() == 0; }, 60s));

    std::optional<RawSocket> cut(std::in_place, port, source);
    ASSERT_TRUE(cut->write_all(request.substr(0, 10)));
    ASSERT_TRUE(wait_until([&] { return held() == 1; }, 60s));
    cut.reset();
    EXPECT_TRUE(wait_until([&] { return held() == 0; }, 60s)) << held() << " held";
  }
}

// A browser's connection opened a moment before its request waits for it among connections from
// its own address that send nothing, however many more of them there are than places and trial
// places: none of them is judged before its first bytes come (or its hold passes, set beyond the
// test here), so the browser's, the oldest, is not the one closed to make room for them.
TEST(HeadlessFloodTest, ABrowsersConnectionOutlastsMoreSilentOnesFromItsAddressThanThereArePlaces) {
  const FloodPage page;
  shell::ConnectionBounds bounds;
  bounds.total = 8;
  bounds.per_peer = 8;
  bounds.on_trial = 4;
  bounds.silent_hold = 600s;
  InProcessShell shell({.commands = {}, .assets = &page.resolver(), .bounds = bounds});
  const uint16_t port = shell.port();
  auto held = [&] { return shell.on_main([](const auto& s) { return s.connections_held(); }); };

  RawSocket browser(port);
  ASSERT_TRUE(browser.connected());
  constexpr std::size_t kSilent = 64;
  std::vector<RawSocket> silent;
  for (std::size_t i = 0; i < kSilent; ++i) silent.emplace_back(port);
  ASSERT_TRUE(
      wait_until([&] { return held() >= kSilent + 1 || browser.peer_closed(); }, kStallWait));
  ASSERT_FALSE(browser.peer_closed()) << "the browser's connection was closed to make room";
  ASSERT_TRUE(browser.write_all(get(port, page_address(shell.token()), "Connection: close\r\n")));
  const std::string answer = browser.read_until_closed(kStallWait);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

// A cookie stands for nothing: whoever sends one (a made-up page cookie, another loopback
// server's) is a stranger, counted against the caps like anyone, refused past them without
// pushing anyone out, while the token still gets in and the page loads.
TEST(HeadlessFloodTest, ACookieHolderCountsAgainstTheCapsAndOnlyTheTokenPassesThem) {
  const FloodPage page;
  shell::ConnectionBounds bounds;
  bounds.total = 20;
  bounds.per_peer = 20;
  InProcessShell shell({.commands = {}, .assets = &page.resolver(), .bounds = bounds});
  const uint16_t port = shell.port();
  const std::string cookie = made_up_cookies(port);
  auto held = [&] { return shell.on_main([](const auto& s) { return s.connections_held(); }); };

  // A stranger first, then twice the caps of cookie holders, each held by the large file it
  // takes slowly.
  RawSocket stranger(port, nullptr, 2s, 4096);
  ASSERT_TRUE(stranger.write_all(get(port, "/big.bin")));
  ASSERT_TRUE(wait_until([&] { return held() == 1; }, 10s));
  std::vector<RawSocket> holders;
  int answered = 0;
  int refused = 0;
  for (std::size_t i = 0; i < 2 * bounds.total; ++i) {
    holders.emplace_back(port, nullptr, 2s, 4096);
    ASSERT_TRUE(holders.back().write_all(get(port, "/big.bin", cookie)));
    const std::string answer = holders.back().read_until_closed(2s, 12);
    answered += answer.starts_with("HTTP/1.1 200") ? 1 : 0;
    refused += answer.starts_with("HTTP/1.1 503") ? 1 : 0;
  }
  EXPECT_EQ(answered, static_cast<int>(bounds.total) - 1);
  EXPECT_EQ(refused, static_cast<int>(bounds.total) + 1);
  EXPECT_FALSE(stranger.peer_closed()) << "a cookie holder took the stranger's place";
  EXPECT_EQ(held(), bounds.total);

  // The token gets in past them all: the launch address, the page under its token, its channel.
  const std::string close = "Connection: close\r\n";
  const std::string launch = http_exchange(port, get(port, "/?token=" + shell.token(), close));
  EXPECT_TRUE(launch.starts_with("HTTP/1.1 302")) << launch;
  EXPECT_TRUE(http_exchange(port, get(port, page_address(shell.token()), close))
                  .starts_with("HTTP/1.1 200"));
  WsClient client(shell.ipc_url());
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.invoke("greet", R"({"name":"past the caps"})").ok);
}

TEST(HeadlessFloodTest, SlowReadersAreLetGoAtTheMinimumRateAndTheKernelHoldsLittleForThem) {
  const FloodPage page;
  shell::ConnectionBounds bounds;
  bounds.write_timeout = 2s;
  bounds.min_send_rate = 16u << 10;
  bounds.kernel_send_in_all = 16u << 20;
  InProcessShell shell({.commands = {}, .assets = &page.resolver(), .bounds = bounds});
  auto held = [&] { return shell.on_main([](const auto& s) { return s.connections_held(); }); };

  // 200 clients that ask for the large file and read none of it: the kernel's share of what
  // they leave unread stays within its bound.
  std::vector<RawSocket> stalled;
  for (int i = 0; i < 200; ++i) {
    stalled.emplace_back(shell.port());
    stalled.back().write_some(get(shell.port(), "/big.bin"));
  }
  ASSERT_TRUE(wait_until([&] { return held() >= 200; }, 10s));
  std::this_thread::sleep_for(500ms);
  EXPECT_LE(kernel_unsent(shell.port()), bounds.kernel_send_in_all);
  RecordProperty("kernel_unsent_kib", std::to_string(kernel_unsent(shell.port()) >> 10));
  stalled.clear();

  // One takes 1 KiB every 250 ms (4 KiB/s), the other 64 KiB (256 KiB/s): within a few write
  // timeouts the first is let go, the second is still served.
  RawSocket slow(shell.port(), nullptr, 2s, 4096);
  RawSocket steady(shell.port(), nullptr, 2s, 65536);
  ASSERT_TRUE(slow.write_all(get(shell.port(), "/big.bin")));
  ASSERT_TRUE(steady.write_all(get(shell.port(), "/big.bin")));
  std::size_t taken = 0;
  bool slow_closed = false;
  for (auto end = Clock::now() + 4 * bounds.write_timeout; Clock::now() < end && !slow_closed;) {
    slow.read_some(1024);
    taken += steady.read_some(65536).size();
    slow_closed = slow.peer_closed();
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(slow_closed) << "a client taking 4 KiB/s was kept";
  EXPECT_FALSE(steady.peer_closed()) << "a client taking 256 KiB/s was let go";
  EXPECT_GT(taken, 0u);
}

TEST(HeadlessFloodTest, AnAnswerTheKernelStillHoldsIsNotCutByTheWaitForTheNextRequest) {
  const FloodPage page;
  shell::ConnectionBounds bounds;
  bounds.request_timeout = 1s;
  bounds.kernel_send_in_all = 1u << 30;  // room in the kernel for the answer's tail
  InProcessShell shell({.commands = {}, .assets = &page.resolver(), .bounds = bounds});
  RawSocket client(shell.port(), nullptr, 2s, 4096);
  ASSERT_TRUE(client.write_all(get(shell.port(), "/big.bin")));
  // All but the last 16 KiB, then a pause longer than the request timeout, then the rest.
  std::string answer;
  auto read_to = [&](std::size_t size, std::chrono::milliseconds timeout) {
    for (const auto end = Clock::now() + timeout; answer.size() < size && Clock::now() < end;) {
      if (!client.readable(100ms)) continue;
      const std::string got = client.read_some(size - answer.size());
      if (got.empty()) break;  // the end, or a reset
      answer += got;
    }
    return answer.size() == size;
  };
  ASSERT_TRUE(read_to(kBigSize - (16u << 10), 30s));
  std::this_thread::sleep_for(3 * bounds.request_timeout);
  const auto head = answer.find("\r\n\r\n");
  ASSERT_NE(head, std::string::npos);
  const std::size_t whole = head + 4 + kBigSize;
  EXPECT_TRUE(read_to(whole, 5s)) << "the answer was cut " << whole - answer.size()
                                  << " bytes before its end";
}

// A reply of 8 MiB to a request of a few bytes, and one of 16 MiB: more than a page's kernel
// send buffer takes (the kernel sizes it, up to net.ipv4.tcp_wmem's most, 4 MiB here).
constexpr std::size_t kReplySize = 8u << 20;
constexpr std::size_t kLargerReplySize = 16u << 20;
void add_big_reply(commands::CommandTable& table) {
  table.add("test_big_reply", commands::CommandMode::kSync, [](const commands::Arguments&) {
    return commands::Outcome::resolve(std::string(kReplySize, 'r'));
  });
  table.add("test_larger_reply", commands::CommandMode::kSync, [](const commands::Arguments&) {
    return commands::Outcome::resolve(std::string(kLargerReplySize, 'r'));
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
    ASSERT_TRUE(websocket_upgrade(pages.back(), shell.port(), shell.ipc_target()));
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

// A page that asks for `count` replies of `command` and reads nothing (a 4 KiB receive buffer).
RawSocket stalled_page(const InProcessShell& shell, const char* command, int count) {
  RawSocket page(shell.port(), nullptr, 2s, 4096);
  EXPECT_TRUE(websocket_upgrade(page, shell.port(), shell.ipc_target()));
  std::string frames;
  for (int i = 1; i <= count; ++i) {
    frames += websocket_frame(0x1, true,
                              R"({"kind":"invoke","id":)" + std::to_string(i) + R"(,"cmd":")" +
                                  command + R"(","args":{}})");
  }
  EXPECT_TRUE(page.write_all(frames));
  return page;
}

TEST(HeadlessFloodTest, APageThatReadsKeepsItsRepliesWhileTheStalestPagesAreCut) {
  shell::ConnectionBounds bounds;
  bounds.unsent_in_all = 64u << 20;
  // Only the budget closes a stalled page here, and the page learns of it at once: what the
  // kernel held for it goes with it.
  bounds.write_timeout = 60s;
  InProcessShell shell({.commands = add_big_reply, .assets = nullptr, .bounds = bounds});
  auto total = [&] {
    return shell.on_main([](const auto& s) { return s.output_budget().total(); });
  };
  // Seven pages holding one reply each, less what their kernel send buffers took: nearly all
  // the bound, each less than the reader asks.
  std::vector<RawSocket> stalled;
  for (int p = 0; p < 7; ++p) stalled.push_back(stalled_page(shell, "test_larger_reply", 1));
  WsClient reader(shell.ipc_url());
  ASSERT_TRUE(reader.connected());
  EXPECT_TRUE(reader.invoke("greet", R"({"name":"reader"})").ok);
  ASSERT_TRUE(wait_until([&] { return total() >= 7 * (kLargerReplySize - (9u << 20)); }, 10s))
      << total();

  // The reader asks for two at once, each past what the bound has left, however fast it takes
  // them (its kernel buffer takes some 8 MiB of a reply at once), both within the bound:
  // stalled pages make room, not it.
  std::vector<uint64_t> asked;
  for (int i = 0; i < 2; ++i) asked.push_back(reader.send_invoke("test_larger_reply", "{}"));
  for (const uint64_t id : asked) {
    const auto reply = reader.wait_reply(id, 20s);
    ASSERT_TRUE(reply.has_value()) << "the reading page was cut off";
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->value.as_string().size(), kLargerReplySize);
  }
  EXPECT_TRUE(wait_until(
      [&] {
        return std::any_of(stalled.begin(), stalled.end(),
                           [](const RawSocket& s) { return s.peer_closed(); });
      },
      10s))
      << "no stalled page was cut";
}

TEST(HeadlessFloodTest, WhatPagesLeaveUnreadIsBoundedInMemoryTooForLargeAndSmallFrames) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks (ASan's quarantine alone holds "
                  "256 MiB), so resident memory says nothing of what the server holds";
#endif
  constexpr double kGrowthFactor = 1.5;
  shell::ConnectionBounds bounds;
  bounds.unsent_in_all = 64u << 20;
  const std::size_t allowed = static_cast<std::size_t>(kGrowthFactor * bounds.unsent_in_all);
  {
    SCOPED_TRACE("four pages of 1,024 listeners each, fed small events");
    InProcessShell shell({.commands = {}, .assets = nullptr, .bounds = bounds});
    std::vector<RawSocket> pages;
    for (int p = 0; p < 4; ++p) {
      pages.emplace_back(shell.port(), nullptr, 2s, 4096);
      ASSERT_TRUE(websocket_upgrade(pages.back(), shell.port(), shell.ipc_target()));
      std::string frames;
      for (int i = 1; i <= 1024; ++i) {
        frames += websocket_frame(
            0x1, true,
            R"({"kind":"invoke","id":)" + std::to_string(i) +
                R"(,"cmd":"plugin:event|listen","args":{"event":"flood","handler":)" +
                std::to_string(i) + R"(,"target":{"kind":"Any"}}})");
      }
      ASSERT_TRUE(pages.back().write_all(frames));
    }
    WsClient emitter(shell.ipc_url());
    ASSERT_TRUE(emitter.invoke("greet", R"({"name":"emitter"})").ok);
    // 2,000 events of 4,096 frames each: far past the bound in frames of a few dozen bytes.
    ResidentPeak peak;
    for (int i = 0; i < 2000; ++i) {
      emitter.send_invoke("plugin:event|emit", R"({"event":"flood","payload":{"n":1}})");
    }
    EXPECT_TRUE(emitter.invoke("greet", R"({"name":"after them"})").ok);
    EXPECT_LE(peak.growth(), allowed);
    RecordProperty("small_frames_growth_mib", std::to_string(peak.growth() >> 20));
  }
  {
    SCOPED_TRACE("ten pages asking for five 8 MiB replies each");
    InProcessShell shell({.commands = add_big_reply, .assets = nullptr, .bounds = bounds});
    WsClient reader(shell.ipc_url());
    ResidentPeak peak;
    std::vector<RawSocket> pages;
    for (int p = 0; p < 10; ++p) pages.push_back(stalled_page(shell, "test_big_reply", 5));
    EXPECT_TRUE(reader.invoke("greet", R"({"name":"after them"})").ok);
    std::this_thread::sleep_for(1s);
    EXPECT_LE(peak.growth(), allowed);
    RecordProperty("large_frames_growth_mib", std::to_string(peak.growth() >> 20));
  }
}

}  // namespace
}  // namespace karvelo::testing
