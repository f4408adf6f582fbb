// A 1 GiB model download from a loopback server through the karvelo process (download_custom_model
// over the headless WebSocket, every progress chunk received by the client), against the curl
// command-line tool fetching the same address into a file, in the same run. The file is a
// whole GGUF model (a header, then one tensor's data). Prints both throughputs and the CPU time
// each took (the karvelo process's own, curl's), their ratios, the number of progress chunks
// and the process's resident memory.
// Usage: hub_download_bench [MiB]   (default 1024)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/gguf_model.h"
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

// The CPU time (user and system) the process `pid` has used, in seconds.
double process_cpu_s(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) user = std::stoull(field);
    if (i == 13) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU time the waited-for children of this process have used, in seconds.
double children_cpu_s() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double mib_per_s(std::uint64_t bytes, Clock::duration elapsed) {
  return bytes / 1048576.0 / std::chrono::duration<double>(elapsed).count();
}

struct KarveloRun {
  double throughput = 0;
  double cpu_s = 0;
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
  const double cpu_before = process_cpu_s(process.pid());
  const auto start = Clock::now();
  const uint64_t request = client.send_invoke("download_custom_model", args);
  for (;;) {
    auto event = client.next_event(std::chrono::seconds(120));
    if (!event) {
      std::fprintf(stderr, "no chunk for two minutes\n");
      std::exit(1);
    }
    if (event->find("payload")->find("done")->as_bool()) break;
    ++run.chunks;
    run.rss_max_kib = std::max(run.rss_max_kib, status_kib(process.pid(), "VmRSS"));
  }
  const auto elapsed = Clock::now() - start;
  client.wait_reply(request);
  run.cpu_s = process_cpu_s(process.pid()) - cpu_before;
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

struct CurlRun {
  double throughput = 0;
  double cpu_s = 0;
};

CurlRun run_curl(const std::string& url, const fs::path& file, std::uint64_t bytes) {
  const std::string command = "curl -s -o '" + file.string() + "' '" + url + "'";
  const double cpu_before = children_cpu_s();
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  const auto elapsed = Clock::now() - start;
  const double cpu = children_cpu_s() - cpu_before;
  fs::remove(file);
  return {mib_per_s(bytes, elapsed), cpu};
}

int main_bench(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const std::uint64_t bytes = mib << 20;
  // A model file of exactly `bytes`: its header, then its tensor's data.
  std::string head = gguf_model_head(bytes);
  head = gguf_model_head(bytes - head.size());
  HttpTestServer server([&](const RecordedRequest&) {
    return ScriptedAnswer{{{std::chrono::milliseconds(0),
                            answer_head(200, {"Content-Length: " + std::to_string(bytes)}) + head,
                            bytes - head.size()}}};
  });
  const std::string url = server.base_url() + "/big.gguf";
  KarveloProcess process;
  const fs::path curl_file = process.root() / "curl.out";

  CurlRun best_curl;
  KarveloRun best;
  long peak_max = 0;
  double karvelo_cpu = 0, curl_cpu = 0;
  for (int round = 0; round < 3; ++round) {
    const CurlRun curl = run_curl(url, curl_file, bytes);
    if (curl.throughput > best_curl.throughput) best_curl = curl;
    const KarveloRun run = run_karvelo(process, url, bytes, round);
    peak_max = std::max(peak_max, run.rss_max_kib);
    karvelo_cpu += run.cpu_s;
    curl_cpu += curl.cpu_s;
    std::printf(
        "round %d: karvelo %.0f MiB/s, CPU %.2f s, %zu chunks, RSS %ld -> max %ld -> %ld "
        "KiB; curl %.0f MiB/s, CPU %.2f s\n",
        round, run.throughput, run.cpu_s, run.chunks, run.rss_before_kib, run.rss_max_kib,
        run.rss_after_kib, curl.throughput, curl.cpu_s);
    if (run.throughput > best.throughput) best = run;
  }
  std::printf("download of %llu MiB: karvelo %.0f MiB/s, curl %.0f MiB/s, ratio %.3f\n",
              static_cast<unsigned long long>(mib), best.throughput, best_curl.throughput,
              best.throughput / best_curl.throughput);
  std::printf("CPU over the three rounds: karvelo %.2f s, curl %.2f s, ratio %.2f\n", karvelo_cpu,
              curl_cpu, karvelo_cpu / curl_cpu);
  std::printf("progress chunks: %zu; resident memory during the downloads at most %ld KiB\n",
              best.chunks, peak_max);
  return 0;
}

}  // namespace
}  // namespace karvelo::testing

int main(int argc, char** argv) { return karvelo::testing::main_bench(argc, argv); }
