// Round trip of a `greet` over the headless front end's WebSocket: one client, one call at a
// time, 10,000 calls after 500 to warm up; prints the median and the 99th percentile, first
// with no other connection, then while 1,000 idle connections are held open.
//
// The idle connections send nothing. They come from 127.0.0.2 and 127.0.0.3, 500 each, so
// that they stay within the front end's per-peer cap (512 connections per address; 1,024 in
// all). The front end closes a connection that sends no complete request within 5 s, so
// between batches of 1,000 calls the closed ones are opened again (outside the timed calls):
// every timed call runs while 1,000 are held.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/ws_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using karvelo::testing::RawSocket;

constexpr int kWarmUp = 500;
constexpr int kCalls = 10000;
constexpr int kBatch = 1000;
constexpr int kIdle = 1000;
constexpr const char* kIdleSources[] = {"127.0.0.2", "127.0.0.3"};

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

// Runs the calls; answers false when a call fails. `between_batches` runs untimed.
template <class Between>
bool measure(karvelo::testing::WsClient& client, const char* label, Between between_batches) {
  std::vector<double> micros;
  micros.reserve(kCalls);
  for (int i = 0; i < kWarmUp + kCalls; ++i) {
    if (i % kBatch == 0) between_batches();
    const auto start = Clock::now();
    const auto reply = client.invoke("greet", R"({"name":"bench"})");
    const auto end = Clock::now();
    if (!reply.ok) return false;
    if (i >= kWarmUp)
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("greet round trip over %d calls, %s: median %.1f us, p99 %.1f us\n", kCalls, label,
              micros[micros.size() / 2], micros[micros.size() * 99 / 100]);
  return true;
}

}  // namespace

int main() {
  karvelo::testing::KarveloProcess process;
  karvelo::testing::WsClient client(process.ipc_url());
  if (!client.connected()) return 1;
  if (!measure(client, "no idle connections", [] {})) return 1;

  IdleConnections idle(process.port());
  int fewest_held = kIdle;
  const bool ok = measure(client, "1,000 idle connections held",
                          [&] { fewest_held = std::min(fewest_held, idle.top_up()); });
  std::printf("idle connections held at every batch: at least %d\n", fewest_held);
  return ok ? 0 : 1;
}
