// fetch_stream of a 256 MiB text body from a loopback server through the karvelo process,
// measured at a WebSocket client that reads in large blocks (every event parsed as JSON and
// its data counted), against the
// curl command-line tool fetching the same address in the same run. Prints both throughputs and
// their ratio: the best of five rounds each, and the median of the rounds' own ratios (the
// two run back to back in a round, so a change in the machine's load touches both).
// Usage: fetch_stream_bench [MiB]   (default 256)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "json/parse.h"
#include "support/http_test_server.h"
#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/ws_message_reader.h"

namespace karvelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

double mib_per_s(std::uint64_t bytes, Clock::duration elapsed) {
  return bytes / 1048576.0 / std::chrono::duration<double>(elapsed).count();
}

// A message the client sends: a masked text frame.
bool send_text(RawSocket& socket, const std::string& text) {
  return socket.write_all(websocket_frame(0x1, true, text));
}

// The next message that parses as JSON, or none (the bench then fails).
std::optional<json::JsonValue> next_frame(WsMessageReader& reader) {
  const auto message = reader.next(std::chrono::seconds(120));
  if (!message) return std::nullopt;
  auto frame = json::parse_value(*message);
  if (!frame) return std::nullopt;
  return std::move(frame).value();
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

double run_karvelo(KarveloProcess& process, const std::string& url, std::uint64_t bytes,
                   std::size_t& chunks) {
  RawSocket socket(process.port());
  if (!websocket_upgrade(socket, process.port(), "/ipc?token=" + process.token())) {
    fail("the WebSocket upgrade failed");
  }
  WsMessageReader reader(socket);
  if (!send_text(socket,
                 R"({"kind":"invoke","id":1,"cmd":"plugin:event|listen","args":)"
                 R"({"event":"fetch-stream-chunk","target":{"kind":"Any"},"handler":1}})") ||
      !next_frame(reader)) {
    fail("no answer to listen");
  }
  const auto start = Clock::now();
  if (!send_text(socket,
                 R"({"kind":"invoke","id":2,"cmd":"fetch_stream","args":{"id":"b","url":")" + url +
                     R"(","optionsStr":"{\"method\":\"GET\",\"headers\":{},\"body\":\"\"}"}})")) {
    fail("the command could not be sent");
  }
  std::uint64_t received = 0;
  chunks = 0;
  for (;;) {
    const auto frame = next_frame(reader);
    if (!frame) fail("no chunk for two minutes");
    const json::JsonValue* payload = frame->find("payload");
    if (!payload) fail("a reply came before the last chunk");
    if (payload->find("done")->as_bool()) break;
    received += payload->find("data")->as_string().size();
    ++chunks;
  }
  const auto elapsed = Clock::now() - start;
  const auto reply = next_frame(reader);
  if (received != bytes || !reply || !reply->find("ok")->as_bool()) {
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
  std::vector<double> ratios;
  std::size_t chunks = 0;
  for (int round = 0; round < 5; ++round) {
    const double curl = run_curl(url, bytes);
    const double run = run_karvelo(process, url, bytes, chunks);
    std::printf("round %d: karvelo %.0f MiB/s in %zu chunks, curl %.0f MiB/s\n", round, run, chunks,
                curl);
    best_curl = std::max(best_curl, curl);
    best = std::max(best, run);
    ratios.push_back(run / curl);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf(
      "fetch_stream of %llu MiB: karvelo %.0f MiB/s, curl %.0f MiB/s, ratio %.3f (median of the "
      "rounds' ratios %.3f, from %.3f to %.3f)\n",
      static_cast<unsigned long long>(mib), best, best_curl, best / best_curl, ratios[2],
      ratios.front(), ratios.back());
  return 0;
}

}  // namespace
}  // namespace karvelo::testing

int main(int argc, char** argv) { return karvelo::testing::main_bench(argc, argv); }
