// A 1 GiB model download from a loopback server through the karvelo process (download_custom_model
// over the headless WebSocket, every progress chunk received by the client), against the curl
// command-line tool fetching the same address into a file, in the same run. Prints both
// throughputs, their ratio, the number of progress chunks and the process's resident memory.
// Usage: hub_download_bench [MiB]   (default 1024)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/http_test_server.h"
#include "support/karvelo_process.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

double mib_per_s(std::uint64_t bytes, Clock::duration elapsed) {
  return bytes / 1048576.0 / std::chrono::duration<double>(elapsed).count();
}

struct KarveloRun {
  double throughput = 0;
  std::size_t chunks = 0;
  long rss_before_kib = 0;
  long rss_max_kib = 0;
  long rss_after_kib = 0;
};

KarveloRun run_karvelo(KarveloProcess& process, const std::string& url, std::uint64_t bytes,
                       int round) {
  WsClient client(process.ipc_url());
  client.listen("fetch-stream-chunk", 1);
  KarveloRun run;
  run.rss_before_kib = status_kib(process.pid(), "VmRSS");
  const std::string tag = "bench" + std::to_string(round);
  const std::string args =
      R"({"id":"b","args":{"model":"custom","tag":")" + tag +
      R"(","messages":[]},"param":{"url":")" + url + R"(","url_cn":")" + url +
      R"(","filename":"big.gguf","license":[],"template":"","params":{"stop":[]}}})";
  const auto start = Clock::now();
  const uint64_t request = client.send_invoke("download_custom_model", args);
  for (;;) {
    auto event = client.next_event(std::chrono::seconds(120));
    if (!event) {
      std::fprintf(stderr, "no chunk for two minutes\n");
      std::exit(1);
    }
    if (event->find("payload")->find("done")->as_bool()) break;
    if (++run.chunks % 256 == 0) {
      run.rss_max_kib = std::max(run.rss_max_kib, status_kib(process.pid(), "VmRSS"));
    }
  }
  const auto elapsed = Clock::now() - start;
  client.wait_reply(request);
  run.throughput = mib_per_s(bytes, elapsed);
  run.rss_after_kib = status_kib(process.pid(), "VmRSS");
  const fs::path file = process.app_data_dir() / "models/custom" / tag / "big.gguf";
  if (fs::file_size(file) != bytes) {
    std::fprintf(stderr, "the installed file has the wrong size\n");
    std::exit(1);
  }
  fs::remove_all(file.parent_path());
  return run;
}

double run_curl(const std::string& url, const fs::path& file, std::uint64_t bytes) {
  const std::string command = "curl -s -o '" + file.string() + "' '" + url + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  const auto elapsed = Clock::now() - start;
  fs::remove(file);
  return mib_per_s(bytes, elapsed);
}

int main_bench(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const std::uint64_t bytes = mib << 20;
  HttpTestServer server([&](const RecordedRequest&) {
    return ScriptedAnswer{
        {{std::chrono::milliseconds(0),
          answer_head(200, {"Content-Length: " + std::to_string(bytes)}), bytes}}};
  });
  const std::string url = server.base_url() + "/big.gguf";
  KarveloProcess process;
  const fs::path curl_file = process.root() / "curl.out";

  double best_curl = 0;
  KarveloRun best;
  long peak_max = 0;
  for (int round = 0; round < 3; ++round) {
    best_curl = std::max(best_curl, run_curl(url, curl_file, bytes));
    const KarveloRun run = run_karvelo(process, url, bytes, round);
    peak_max = std::max(peak_max, run.rss_max_kib);
    std::printf("round %d: karvelo %.0f MiB/s, %zu chunks, RSS %ld -> max %ld -> %ld KiB\n", round,
                run.throughput, run.chunks, run.rss_before_kib, run.rss_max_kib, run.rss_after_kib);
    if (run.throughput > best.throughput) best = run;
  }
  std::printf("download of %llu MiB: karvelo %.0f MiB/s, curl %.0f MiB/s, ratio %.3f\n",
              static_cast<unsigned long long>(mib), best.throughput, best_curl,
              best.throughput / best_curl);
  std::printf("progress chunks: %zu; resident memory during the downloads at most %ld KiB\n",
              best.chunks, peak_max);
  return 0;
}

}  // namespace
}  // namespace karvelo::testing

int main(int argc, char** argv) { return karvelo::testing::main_bench(argc, argv); }
