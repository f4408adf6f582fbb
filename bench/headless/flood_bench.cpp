// The page under hostile local clients, through the real process and its headless front end.
//
// 1. The page under floods from its own address, each on a thread of its own (600
//    connections, each one the server closes opened again):
//    - idle: connections that send nothing (at most 100 new ones a second);
//    - slow readers: clients that ask for the largest page file with a 4 KiB receive buffer
//      and take 4 KiB of it every 9 s (at most 100 new ones a second);
//    - keep-alive: one complete `GET /favicon.ico`, then idle on the connection;
//    - made-up cookie: `GET /` with a `karvelo_page_<PORT>` cookie of 32 zeros and another
//      loopback server's cookie (a cookie gives no standing: only the token does);
//    - dribbled: a request line sent one byte every 0.4 s;
//    the last three reopened at once, as fast as the one thread can. For each, after 2 s:
//    - fresh token greets: of 20 new WebSockets with the token, one at a time, how many get
//      in and are answered a `greet`;
//    - the time to the page's first greet: the page's load as a browser makes it (the start
//      address with the token, the index where it sends the page, then the page's own files
//      relative to it, each on a connection of its own), then its WebSocket and a `greet`; a load
//      with any file refused or unanswered is begun again, up to 15 s. Ten loads, one at a time;
//      prints the median and the slowest, and how many loads had to be begun again;
//    - Chromium: three loads of the page in fresh contexts, each then reloaded
//      (page_load.mjs), how many loaded and reloaded, and the first problems;
//    - the flood's new connections a second, and the server's CPU share (user and system time
//      of the process over the time the flood ran, as a share of one core).
//    First the load times with no flood.
// 2. Pages that do not read: one stored chat of 24 MiB; N pages with the token and a 4 KiB
//    receive buffer each send five `get_chat` of it and never read. Prints the process's peak
//    resident growth (VmHWM), what it still holds 40 s later (VmRSS), and the peak growth of
//    the machine's TCP socket memory (/proc/net/sockstat), for N = 12 and 24, each against a
//    process of its own.
//
// The executable to run may be given as the first argument (default: the one this build made),
// so that two builds can be measured in turn; a second argument "greet" or "memory" runs only
// that part, a third the names of the floods to run (a comma-separated list of idle, slow,
// keepalive, cookie, dribble; default all).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stored_chat.h"
#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/ws_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using karvelo::testing::KarveloProcess;
using karvelo::testing::RawSocket;
using namespace std::chrono_literals;

constexpr int kLoads = 10;
constexpr auto kLoadBudget = 15s;
constexpr std::size_t kFlood = 600;
constexpr int kReopensPerSecond = 100;
constexpr const char* kLargestFile = "/pyodide/pyodide.asm.wasm";
constexpr std::size_t kChatBytes = 24u << 20;
constexpr int kAsksPerPage = 5;

std::string get(uint16_t port, const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n" + extra + "\r\n";
}

std::string header_value(const std::string& response, const std::string& name) {
  const auto at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 4;
  return response.substr(start, response.find("\r\n", start) - start);
}

// The files the index names (its scripts, styles and icons, relative to the page's address
// `base`), once each.
std::vector<std::string> files_named(const std::string& index, const std::string& base) {
  std::set<std::string> files;
  const std::regex reference(R"re((?:src|href)="\./([^"]+)")re");
  for (auto it = std::sregex_iterator(index.begin(), index.end(), reference);
       it != std::sregex_iterator(); ++it) {
    files.insert(base + (*it)[1].str());
  }
  return {files.begin(), files.end()};
}

// One load of the page; answers whether every file came and the greet was answered.
bool load_page(const KarveloProcess& process) {
  const uint16_t port = process.port();
  // The start address sends the page to its own address, under its token.
  const std::string start =
      karvelo::testing::http_exchange(port, get(port, "/?token=" + process.token()), 10s);
  const std::string base = header_value(start, "Location");
  if (!start.starts_with("HTTP/1.1 302") || base.empty()) return false;
  const std::string index = karvelo::testing::http_exchange(port, get(port, base), 10s);
  if (!index.starts_with("HTTP/1.1 200")) return false;
  for (const auto& file : files_named(index, base)) {
    const std::string answer = karvelo::testing::http_exchange(port, get(port, file), 10s);
    if (!answer.starts_with("HTTP/1.1 200")) return false;
  }
  karvelo::testing::WsClient client(process.ipc_url());
  return client.connected() && client.invoke("greet", R"({"name":"bench"})").ok;
}

enum class Shape { kIdle, kSlowReaders, kKeepAlive, kFakeCookie, kDribble };

struct ShapeInfo {
  Shape shape;
  const char* key;
  const char* name;
};

constexpr ShapeInfo kShapes[] = {
    {Shape::kIdle, "idle", "600 idle connections reopened"},
    {Shape::kSlowReaders, "slow", "600 slow readers of the largest file"},
    {Shape::kKeepAlive, "keepalive", "600 keep-alive favicon requests reopened at once"},
    {Shape::kFakeCookie, "cookie", "600 made-up cookie requests reopened at once"},
    {Shape::kDribble, "dribble", "600 dribbled request lines reopened at once"},
};

// Connections from the page's address, each reopened once the server closes it.
class Flood {
 public:
  Flood(uint16_t port, Shape shape) : thread_([this, port, shape] { run(port, shape); }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  uint64_t opened() const { return opened_; }

 private:
  static std::string first_bytes(uint16_t port, Shape shape) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    switch (shape) {
      case Shape::kSlowReaders:
        return "GET " + std::string(kLargestFile) + " HTTP/1.1\r\n" + host + "\r\n";
      case Shape::kKeepAlive:
        return "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n";
      case Shape::kFakeCookie:
        return "GET / HTTP/1.1\r\n" + host + "Cookie: karvelo_page_" + std::to_string(port) + "=" +
               std::string(32, '0') + "; session=1\r\n\r\n";
      default:
        return {};
    }
  }

  void run(uint16_t port, Shape shape) {
    const bool paced = shape == Shape::kIdle || shape == Shape::kSlowReaders;
    const std::string first = first_bytes(port, shape);
    const std::string dribbled = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    struct Held {
      RawSocket socket;
      std::size_t sent = 0;
    };
    std::vector<Held> held;
    std::vector<pollfd> polled;
    auto sip = Clock::now() + 9s;
    auto drip = Clock::now();
    auto second = Clock::now();
    int opened_this_second = 0;
    bool first_round = true;
    while (!stop_) {
      polled.clear();
      for (const auto& h : held) polled.push_back({h.socket.fd(), POLLRDHUP, 0});
      ::poll(polled.data(), polled.size(), paced ? 10 : 1);
      for (std::size_t i = held.size(); i-- > 0;) {
        if (held[i].socket.connected() && !(polled[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) {
          continue;
        }
        held[i] = std::move(held.back());
        held.pop_back();
      }
      if (Clock::now() >= second) {
        second = Clock::now() + 1s;
        opened_this_second = 0;
      }
      while (held.size() < kFlood && !stop_ &&
             (first_round || !paced || opened_this_second < kReopensPerSecond)) {
        held.push_back({RawSocket(port, nullptr, 200ms, shape == Shape::kSlowReaders ? 4096 : 0)});
        ++opened_;
        ++opened_this_second;
        if (!first.empty()) held.back().socket.write_some(first);
      }
      first_round = false;
      if (shape == Shape::kSlowReaders && Clock::now() >= sip) {
        for (auto& h : held) h.socket.read_some(4096);
        sip += 9s;
      }
      if (shape == Shape::kDribble && Clock::now() >= drip) {
        for (auto& h : held) {
          if (h.sent < dribbled.size()) {
            h.sent += std::max<ssize_t>(0, h.socket.write_some(dribbled.substr(h.sent, 1)));
          }
        }
        drip += 400ms;
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> opened_{0};
  std::thread thread_;
};

// The user and system time the process `pid` has used, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Of `count` fresh WebSockets with the token, one at a time, how many get in and are greeted.
int fresh_greets(const KarveloProcess& process, int count) {
  int greeted = 0;
  for (int i = 0; i < count; ++i) {
    karvelo::testing::WsClient client(process.ipc_url());
    greeted += client.connected() && client.invoke("greet", R"({"name":"fresh"})").ok ? 1 : 0;
  }
  return greeted;
}

// Three Chromium loads and reloads of the page (page_load.mjs); its line of JSON.
std::string chromium_loads(const KarveloProcess& process) {
  const std::string command = "node " + std::string(KARVELO_BENCH_DIR) + "/page_load.mjs '" +
                              process.page_url() + "' 3 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "cannot run node";
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  const auto line = out.rfind("{\"loads\"");
  return line == std::string::npos ? out.substr(0, 300)
                                   : out.substr(line, out.find('\n', line) - line);
}

void time_loads(const KarveloProcess& process, const char* label) {
  std::vector<double> millis;
  int again = 0;
  int failed = 0;
  for (int i = 0; i < kLoads; ++i) {
    const auto start = Clock::now();
    bool loaded = false;
    while (!(loaded = load_page(process)) && Clock::now() - start < kLoadBudget) ++again;
    if (!loaded) ++failed;
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  std::printf(
      "time to the first greet, %s: median %.0f ms, slowest %.0f ms over %d loads; %d loads "
      "begun again, %d not done in %lld s\n",
      label, millis[millis.size() / 2], millis.back(), kLoads, again, failed,
      static_cast<long long>(kLoadBudget.count()));
}

std::size_t status_field(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) << 10;
  }
  return 0;
}

// The machine's TCP socket memory, in bytes.
std::size_t tcp_memory() {
  std::ifstream sockstat("/proc/net/sockstat");
  std::string line;
  while (std::getline(sockstat, line)) {
    if (!line.starts_with("TCP:")) continue;
    const auto at = line.find(" mem ");
    if (at != std::string::npos) return std::stoull(line.substr(at + 5)) * 4096;
  }
  return 0;
}

void pages_not_reading(const KarveloProcess::Options& options, int pages) {
  KarveloProcess process(options);
  karvelo::testing::WsClient client(process.ipc_url());
  if (!karvelo::bench::store_chat(client, kChatBytes)) {
    std::printf("pages not reading, N = %d: the chat could not be stored\n", pages);
    return;
  }
  const std::size_t rss_before = status_field(process.pid(), "VmRSS");
  const std::size_t tcp_before = tcp_memory();
  std::vector<RawSocket> sockets;
  for (int p = 0; p < pages; ++p) {
    sockets.emplace_back(process.port(), nullptr, 2s, 4096);
    karvelo::testing::websocket_upgrade(sockets.back(), process.port(),
                                        "/ipc?token=" + process.token());
    std::string frames;
    for (int i = 1; i <= kAsksPerPage; ++i) {
      frames += karvelo::testing::websocket_frame(0x1, true,
                                                  R"({"kind":"invoke","id":)" + std::to_string(i) +
                                                      R"(,"cmd":"get_chat","args":{"id":1}})");
    }
    sockets.back().write_all(frames);
  }
  std::size_t tcp_peak = tcp_before;
  for (auto end = Clock::now() + 40s; Clock::now() < end;) {
    tcp_peak = std::max(tcp_peak, tcp_memory());
    std::this_thread::sleep_for(20ms);
  }
  const std::size_t rss_peak = status_field(process.pid(), "VmHWM");
  const std::size_t rss_held = status_field(process.pid(), "VmRSS");
  const bool alive = client.invoke("greet", R"({"name":"after"})").ok;
  auto mib = [](std::size_t after, std::size_t before) {
    return (static_cast<double>(after) - static_cast<double>(before)) / (1 << 20);
  };
  std::printf(
      "pages not reading, N = %d (5 x get_chat of %zu MiB each): resident +%.0f MiB at the peak, "
      "+%.0f MiB held after 40 s; TCP socket memory +%.0f MiB at the peak; %s\n",
      pages, kChatBytes >> 20, mib(rss_peak, rss_before), mib(rss_held, rss_before),
      mib(tcp_peak, tcp_before), alive ? "the reading page is still answered" : "NO ANSWER");
}

}  // namespace

int main(int argc, char** argv) {
  KarveloProcess::Options options;
  if (argc > 1 && argv[1][0] != '\0') options.executable = argv[1];
  const std::string part = argc > 2 ? argv[2] : "";
  const std::string chosen = argc > 3 ? argv[3] : "idle,slow,keepalive,cookie,dribble";
  if (part != "memory") {
    KarveloProcess process(options);
    time_loads(process, "no flood");
    for (const ShapeInfo& shape : kShapes) {
      if (("," + chosen + ",").find("," + std::string(shape.key) + ",") == std::string::npos) {
        continue;
      }
      const double cpu_before = cpu_seconds(process.pid());
      const auto started = Clock::now();
      uint64_t opened = 0;
      {
        Flood flood(process.port(), shape.shape);
        std::this_thread::sleep_for(2s);
        const int greeted = fresh_greets(process, 20);
        std::printf("fresh token greets, %s: %d of 20\n", shape.name, greeted);
        time_loads(process, shape.name);
        std::printf("chromium, %s: %s\n", shape.name, chromium_loads(process).c_str());
        opened = flood.opened();
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      std::printf("flood, %s: %.0f new connections a second; server CPU %.0f %% of a core\n",
                  shape.name, static_cast<double>(opened) / seconds,
                  100 * (cpu_seconds(process.pid()) - cpu_before) / seconds);
      std::fflush(stdout);
      std::this_thread::sleep_for(6s);  // what is left of the flood times out
    }
  }
  if (part != "greet") {
    for (const int pages : {12, 24}) pages_not_reading(options, pages);
  }
  return 0;
}
