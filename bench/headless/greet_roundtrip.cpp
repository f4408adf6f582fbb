// Round trip of a `greet` over the headless front end's WebSocket: one client, one call at a
// time, 10,000 calls after 500 to warm up (or as many as fit in 30 s); prints the median, the
// 99th percentile and the slowest, first with no other connection, then while 1,000 idle
// connections are held open, then under a flood of 300 clients that each ask for the largest
// page file and never read the answer, a tenth of them replaced by new ones every 100 ms (on a
// thread of their own, so requests keep coming while the calls are timed). The executable to
// run may be given as the one argument (default: the one this build made), so that two builds
// can be measured in turn.
//
// The idle connections send nothing. They come from 127.0.0.2 and 127.0.0.3, 500 each, so
// that they stay within the front end's per-peer cap (512 connections per address; 1,024 in
// all); the flood comes from 127.0.0.4 and 127.0.0.5. The front end closes a connection that
// sends no complete request within 5 s, so between batches of 1,000 calls the closed ones are
// opened again (outside the timed calls): every timed call runs while 1,000 are held.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/ws_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using karvelo::testing::RawSocket;

constexpr int kWarmUp = 500;
constexpr int kCalls = 10000;
constexpr auto kTimeLimit = std::chrono::seconds(30);
constexpr int kBatch = 1000;
constexpr int kIdle = 1000;
constexpr const char* kIdleSources[] = {"127.0.0.2", "127.0.0.3"};
constexpr std::size_t kFlood = 300;
constexpr const char* kFloodSources[] = {"127.0.0.4", "127.0.0.5"};
constexpr const char* kFloodTarget = "/pyodide/pyodide.asm.wasm";

class IdleConnections {
 public:
  explicit IdleConnections(uint16_t port) : port_(port) {}
  // Opens connections until `kIdle` are held; answers how many are held.
  int top_up() {
    std::erase_if(sockets_, [](const RawSocket& s) { return !s.connected() || s.peer_closed(); });
    for (int i = static_cast<int>(sockets_.size()); i < kIdle; ++i) {
      sockets_.emplace_back(port_, kIdleSources[i % 2]);
    }
    return static_cast<int>(std::count_if(sockets_.begin(), sockets_.end(),
                                          [](const RawSocket& s) { return s.connected(); }));
  }

 private:
  uint16_t port_;
  std::vector<RawSocket> sockets_;
};

// The flood, on a thread of its own while it lasts.
class Flood {
 public:
  explicit Flood(uint16_t port)
      : request_(std::string("GET ") + kFloodTarget +
                 " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"),
        thread_([this, port] { run(port); }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }
  // The fewest clients connected after a round of replacing.
  std::size_t fewest_held() const { return fewest_.load(); }

 private:
  void run(uint16_t port) {
    std::deque<RawSocket> sockets;
    for (unsigned round = 0; !stop_; ++round) {
      std::erase_if(sockets, [](const RawSocket& s) { return !s.connected() || s.peer_closed(); });
      while (sockets.size() > kFlood - kFlood / 10) sockets.pop_front();
      while (sockets.size() < kFlood && !stop_) {
        sockets.emplace_back(port, kFloodSources[sockets.size() % 2]);
        if (sockets.back().connected()) sockets.back().write_all(request_);
      }
      const auto held = static_cast<std::size_t>(std::count_if(
          sockets.begin(), sockets.end(), [](const RawSocket& s) { return s.connected(); }));
      if (round > 0) fewest_ = std::min(fewest_.load(), held);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string request_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> fewest_{kFlood};
  std::thread thread_;
};

// Runs the calls; answers false when a call fails. `between_batches` runs untimed.
template <class Between>
bool measure(karvelo::testing::WsClient& client, const char* label, Between between_batches) {
  std::vector<double> micros;
  micros.reserve(kCalls);
  const auto end_by = Clock::now() + kTimeLimit;
  int i = 0;
  for (; i < kWarmUp + kCalls && Clock::now() < end_by; ++i) {
    if (i % kBatch == 0) between_batches();
    const auto start = Clock::now();
    const auto reply = client.invoke("greet", R"({"name":"bench"})");
    const auto end = Clock::now();
    if (!reply.ok) {
      std::printf("%s: call %d got no reply\n", label, i + 1);
      return false;
    }
    if (i >= kWarmUp)
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  if (micros.empty()) {
    std::printf("%s: only %d calls (all of them warm-up) in %lld s\n", label, i,
                static_cast<long long>(kTimeLimit.count()));
    return false;
  }
  std::sort(micros.begin(), micros.end());
  std::printf("greet round trip over %zu calls, %s: median %.1f us, p99 %.1f us, max %.1f us\n",
              micros.size(), label, micros[micros.size() / 2], micros[micros.size() * 99 / 100],
              micros.back());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  karvelo::testing::KarveloProcess::Options options;
  if (argc > 1) options.executable = argv[1];
  karvelo::testing::KarveloProcess process(options);
  karvelo::testing::WsClient client(process.ipc_url());
  if (!client.connected()) return 1;
  if (!measure(client, "no idle connections", [] {})) return 1;
  {
    IdleConnections idle(process.port());
    int fewest_held = kIdle;
    if (!measure(client, "1,000 idle connections held",
                 [&] { fewest_held = std::min(fewest_held, idle.top_up()); })) {
      return 1;
    }
    std::printf("idle connections held at every batch: at least %d\n", fewest_held);
  }
  Flood flood(process.port());
  const bool ok = measure(client, "300 clients not reading the largest page file", [] {});
  std::printf("flood clients connected after each round: at least %zu\n", flood.fewest_held());
  return ok ? 0 : 1;
}
