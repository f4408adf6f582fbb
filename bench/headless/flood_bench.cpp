// The page under hostile local clients, through the real process and its headless front end.
//
// 1. Time to the page's first greet: the page's load as a browser makes it (the index with the
//    token, then the page's own files, each on a connection of its own and showing only the
//    cookie the index's answer set, when it set one), then its WebSocket and a `greet`; a load
//    with any file refused or unanswered is begun again, up to 15 s. Ten loads, one at a
//    time; prints the median and the slowest, and how many loads had to be begun again. First
//    with no flood, then under each of two floods from the page's own address, each on a thread
//    of its own:
//    - idle: 600 connections that send nothing, each reopened once it is closed (at most 100
//      new ones a second);
//    - slow readers: 600 clients that ask for the largest page file with a 4 KiB receive buffer
//      and take 4 KiB of it every 9 s, reopened as above.
// 2. Pages that do not read: one stored chat of 24 MiB; N pages with the token and a 4 KiB
//    receive buffer each send five `get_chat` of it and never read. Prints the process's peak
//    resident growth (VmHWM), what it still holds 40 s later (VmRSS), and the peak growth of
//    the machine's TCP socket memory (/proc/net/sockstat), for N = 12 and 24, each against a
//    process of its own.
//
// The executable to run may be given as the first argument (default: the one this build made),
// so that two builds can be measured in turn; a second argument "greet" or "memory" runs only
// that part.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// The files the index names (its scripts, styles and icons), once each.
std::vector<std::string> files_named(const std::string& index) {
  std::set<std::string> files;
  const std::regex reference(R"re((?:src|href)="(/[^"]+)")re");
  for (auto it = std::sregex_iterator(index.begin(), index.end(), reference);
       it != std::sregex_iterator(); ++it) {
    files.insert((*it)[1].str());
  }
  return {files.begin(), files.end()};
}

// One load of the page; answers whether every file came and the greet was answered.
bool load_page(const KarveloProcess& process) {
  const uint16_t port = process.port();
  const std::string index =
      karvelo::testing::http_exchange(port, get(port, "/?token=" + process.token()), 10s);
  if (!index.starts_with("HTTP/1.1 200")) return false;
  const std::string set_cookie = header_value(index, "Set-Cookie");
  const std::string cookie =
      set_cookie.empty() ? "" : "Cookie: " + set_cookie.substr(0, set_cookie.find(';')) + "\r\n";
  for (const auto& file : files_named(index)) {
    const std::string answer = karvelo::testing::http_exchange(port, get(port, file, cookie), 10s);
    if (!answer.starts_with("HTTP/1.1 200")) return false;
  }
  karvelo::testing::WsClient client(process.ipc_url());
  return client.connected() && client.invoke("greet", R"({"name":"bench"})").ok;
}

// Connections from the page's address, each reopened once the server closes it.
class Flood {
 public:
  Flood(uint16_t port, bool slow_readers)
      : thread_([this, port, slow_readers] { run(port, slow_readers); }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run(uint16_t port, bool slow_readers) {
    const std::string ask = "GET " + std::string(kLargestFile) +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    std::vector<RawSocket> sockets;
    auto sip = Clock::now() + 9s;
    auto second = Clock::now();
    int opened_this_second = 0;
    while (!stop_) {
      std::erase_if(sockets, [](const RawSocket& s) { return !s.connected() || s.peer_closed(); });
      if (Clock::now() >= second) {
        second = Clock::now() + 1s;
        opened_this_second = 0;
      }
      const bool first_round = sockets.empty() && opened_this_second == 0;
      while (sockets.size() < kFlood && !stop_ &&
             (first_round || opened_this_second < kReopensPerSecond)) {
        sockets.emplace_back(port, nullptr, 200ms, slow_readers ? 4096 : 0);
        if (!first_round) ++opened_this_second;
        if (slow_readers) sockets.back().write_some(ask);
      }
      if (slow_readers && Clock::now() >= sip) {
        for (auto& socket : sockets) socket.read_some(4096);
        sip += 9s;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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
  const std::string form =
      R"({"form":[0,"big","m",null,false,false,")" + std::string(kChatBytes, 'x') + R"(",1,1,0]})";
  // The store is ready shortly after start.
  bool stored = false;
  for (auto end = Clock::now() + 20s; !stored && Clock::now() < end;) {
    stored = client.invoke("create_chat", form).ok;
    if (!stored) std::this_thread::sleep_for(100ms);
  }
  if (!stored) {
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
  if (part != "memory") {
    KarveloProcess process(options);
    time_loads(process, "no flood");
    {
      Flood idle(process.port(), false);
      std::this_thread::sleep_for(2s);
      time_loads(process, "600 idle connections reopened");
    }
    std::this_thread::sleep_for(6s);  // the idle ones time out
    {
      Flood slow(process.port(), true);
      std::this_thread::sleep_for(2s);
      time_loads(process, "600 slow readers of the largest file");
    }
  }
  if (part != "greet") {
    for (const int pages : {12, 24}) pages_not_reading(options, pages);
  }
  return 0;
}
