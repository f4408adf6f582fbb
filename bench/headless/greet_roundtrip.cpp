// Round trip of a `greet` over the headless front end's WebSocket: one client, one call at a
// time, 10,000 calls after 500 to warm up; prints the median and the 99th percentile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "support/karvelo_process.h"
#include "support/ws_client.h"

int main() {
  using Clock = std::chrono::steady_clock;
  karvelo::testing::KarveloProcess process;
  karvelo::testing::WsClient client(process.ipc_url());
  if (!client.connected()) return 1;
  constexpr int kWarmUp = 500;
  constexpr int kCalls = 10000;
  std::vector<double> micros;
  micros.reserve(kCalls);
  for (int i = 0; i < kWarmUp + kCalls; ++i) {
    const auto start = Clock::now();
    const auto reply = client.invoke("greet", R"({"name":"bench"})");
    const auto end = Clock::now();
    if (!reply.ok) return 1;
    if (i >= kWarmUp) micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("greet round trip over %d calls: median %.1f us, p99 %.1f us\n", kCalls,
              micros[micros.size() / 2], micros[micros.size() * 99 / 100]);
  return 0;
}
