// Round trip of a `greet` over the headless front end's WebSocket: one client, one call at a
// time, 10,000 calls after 500 to warm up; prints the median and the 99th percentile, first
// with no other connection, then while 1,000 idle connections are held open, then under a
// flood of 300 clients that each ask for the largest page file and never read the answer.
// The executable to run may be given as the one argument (default: the one this build made),
// so that two builds can be measured in turn.
//
// The idle connections send nothing. They come from 127.0.0.2 and 127.0.0.3, 500 each, so
// that they stay within the front end's per-peer cap (512 connections per address; 1,024 in
// all); the flood comes from 127.0.0.4 and 127.0.0.5. The front end closes a connection that
// sends no complete request (or takes none of its answer) for some seconds, so between batches
// of 1,000 calls the closed ones are opened again (outside the timed calls): every timed call
// runs while the connections are held.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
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
constexpr int kFlood = 300;
constexpr const char* kFloodSources[] = {"127.0.0.4", "127.0.0.5"};
constexpr const char* kFloodTarget = "/pyodide/pyodide.asm.wasm";

// Connections held open from two source addresses, each sending `request` (maybe nothing)
// once and then nothing more.
class HeldConnections {
 public:
  HeldConnections(uint16_t port, int count, const char* const (&sources)[2], std::string request)
      : port_(port), count_(count), sources_(sources), request_(std::move(request)) {}
  // Opens connections until `count` are held; answers how many are held.
  int top_up() {
    std::erase_if(sockets_, [](const RawSocket& s) { return !s.connected() || s.peer_closed(); });
    for (int i = static_cast<int>(sockets_.size()); i < count_; ++i) {
      sockets_.emplace_back(port_, sources_[i % 2]);
      if (!request_.empty() && sockets_.back().connected()) sockets_.back().write_all(request_);
    }
    return static_cast<int>(std::count_if(sockets_.begin(), sockets_.end(),
                                          [](const RawSocket& s) { return s.connected(); }));
  }

 private:
  uint16_t port_;
  int count_;
  const char* const (&sources_)[2];
  std::string request_;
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
  std::printf("greet round trip over %d calls, %s: median %.1f us, p99 %.1f us, max %.1f us\n",
              kCalls, label, micros[micros.size() / 2], micros[micros.size() * 99 / 100],
              micros.back());
  return true;
}

// Runs the calls while `held` is kept topped up; answers false when a call fails.
bool measure_held(karvelo::testing::WsClient& client, const char* label, HeldConnections& held,
                  int wanted) {
  int fewest_held = wanted;
  const bool ok =
      measure(client, label, [&] { fewest_held = std::min(fewest_held, held.top_up()); });
  std::printf("connections held at every batch: at least %d\n", fewest_held);
  return ok;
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
    HeldConnections idle(process.port(), kIdle, kIdleSources, "");
    if (!measure_held(client, "1,000 idle connections held", idle, kIdle)) return 1;
  }
  HeldConnections flood(process.port(), kFlood, kFloodSources,
                        std::string("GET ") + kFloodTarget + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(process.port()) + "\r\n\r\n");
  return measure_held(client, "300 clients not reading the largest page file", flood, kFlood) ? 0
                                                                                              : 1;
}
