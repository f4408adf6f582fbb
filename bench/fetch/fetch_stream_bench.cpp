// fetch_stream of a 256 MiB text body from a loopback server through the karvelo process,
// measured at the WebSocket client (every chunk received and its data counted), against the
// curl command-line tool fetching the same address in the same run. Prints both throughputs and
// their ratio (best of three rounds each).
// Usage: fetch_stream_bench [MiB]   (default 256)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/http_test_server.h"
#include "support/karvelo_process.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

double mib_per_s(std::uint64_t bytes, Clock::duration elapsed) {
  return bytes / 1048576.0 / std::chrono::duration<double>(elapsed).count();
}

double run_karvelo(KarveloProcess& process, const std::string& url, std::uint64_t bytes,
                   std::size_t& chunks) {
  WsClient client(process.ipc_url());
  client.keep_arrivals(false);
  client.listen("fetch-stream-chunk", 1);
  const auto start = Clock::now();
  const uint64_t request = client.send_invoke(
      "fetch_stream", R"({"id":"b","url":")" + url +
                          R"(","optionsStr":"{\"method\":\"GET\",\"headers\":{},\"body\":\"\"}"})");
  std::uint64_t received = 0;
  chunks = 0;
  for (;;) {
    auto event = client.next_event(std::chrono::seconds(120));
    if (!event) {
      std::fprintf(stderr, "no chunk for two minutes\n");
      std::exit(1);
    }
    const json::JsonValue* payload = event->find("payload");
    if (payload->find("done")->as_bool()) break;
    received += payload->find("data")->as_string().size();
    ++chunks;
  }
  const auto elapsed = Clock::now() - start;
  const auto reply = client.wait_reply(request);
  if (received != bytes || !reply || !reply->ok) {
    std::fprintf(stderr, "the stream ended after %llu bytes\n",
                 static_cast<unsigned long long>(received));
    std::exit(1);
  }
  return mib_per_s(bytes, elapsed);
}

double run_curl(const std::string& url, std::uint64_t bytes) {
  const std::string command = "curl -s -o /dev/null '" + url + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return mib_per_s(bytes, Clock::now() - start);
}

int main_bench(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 256;
  const std::uint64_t bytes = mib << 20;
  HttpTestServer server([&](const RecordedRequest&) {
    return ScriptedAnswer{
        {{std::chrono::milliseconds(0),
          answer_head(200, {"Content-Length: " + std::to_string(bytes)}), bytes, true}}};
  });
  const std::string url = server.base_url() + "/body.txt";
  KarveloProcess::Options options;
  options.env = {{"NO_PROXY", "127.0.0.1"}};
  KarveloProcess process(options);

  double best_curl = 0;
  double best = 0;
  std::size_t chunks = 0;
  for (int round = 0; round < 3; ++round) {
    best_curl = std::max(best_curl, run_curl(url, bytes));
    const double run = run_karvelo(process, url, bytes, chunks);
    std::printf("round %d: karvelo %.0f MiB/s in %zu chunks\n", round, run, chunks);
    best = std::max(best, run);
  }
  std::printf("fetch_stream of %llu MiB: karvelo %.0f MiB/s, curl %.0f MiB/s, ratio %.3f\n",
              static_cast<unsigned long long>(mib), best, best_curl, best / best_curl);
  return 0;
}

}  // namespace
}  // namespace karvelo::testing

int main(int argc, char** argv) { return karvelo::testing::main_bench(argc, argv); }
