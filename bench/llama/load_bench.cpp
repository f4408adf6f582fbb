// The time to the first chunk of llama_stream as the page sees it, for load.sh: the karvelo
// process over its WebSocket on a benchmark model installed as an imported model, a
// generation of a one-token prompt in a context of CTX tokens (8192 by default), aborted at its
// first chunk, RUNS times after a warm-up run (which also checks the file once). Prints one
// JSON object with
//   first_chunk_ms: from sending the command to the first chunk;
//   model_load_ms:  the model load as the process timed it (the loader's checks, the model
//                   check's look-up and llama.cpp's load);
//   first_chunk_all, model_load_all: every run's figure;
//   parts:          the process's own account of the time to the last run's first chunk;
//   threads:        the generation's and the prompt's thread counts the process used.
// Each figure is the median of the runs. THREADS as for stream_bench.
// Usage: load_bench MODEL.gguf THREADS|G:B|default [RUNS [CTX]]
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "stream_runs.h"
#include "support/karvelo_process.h"
#include "support/ws_client.h"

namespace {

constexpr std::string_view kAccount = "karvelo::llama: first chunk after ";

// The process's first account of a first chunk after its log line `after` (the empty text for
// any): log lines begin with their time, so a later line sorts after an earlier one. The
// account is logged once the chunk is out and read from the process's output by a thread of
// its own, so it may come after the chunk; empty when none came within 10 s.
std::string next_account(karvelo::testing::KarveloProcess& process, const std::string& after) {
  std::string found;
  process.wait_for_line_where([&](const std::string& line) {
    if (line.find(kAccount) == std::string::npos || line <= after) return false;
    found = line;
    return true;
  });
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace karvelo::bench;
  if (argc < 3) {
    std::fprintf(stderr, "usage: load_bench MODEL.gguf THREADS|G:B|default [RUNS [CTX]]\n");
    return 2;
  }
  const Threads threads = parse_threads(argv[2]);
  const int runs = argc > 3 ? std::stoi(argv[3]) : 3;
  const int ctx_size = argc > 4 ? std::stoi(argv[4]) : 8192;

  karvelo::testing::KarveloProcess process;
  install_bench_model(process, argv[1]);
  karvelo::testing::WsClient client(process.ipc_url());
  if (!client.connected()) return 1;
  client.listen("fetch-stream-chunk", 1);

  run_stream(client, "warm-up", 1, ctx_size, threads, 1);
  std::string account = next_account(process, "");
  std::vector<double> first_chunk, model_load;
  for (int i = 0; i < runs; ++i) {
    const StreamRun run = run_stream(client, "load" + std::to_string(i), 1, ctx_size, threads, 1);
    account = next_account(process, account);
    if (run.chunks.empty() || account.empty()) {
      std::fprintf(stderr, "the reply ended without a chunk\n");
      return 1;
    }
    first_chunk.push_back(run.first_chunk_ms);
    model_load.push_back(part_ms(account, "model load"));
  }
  const std::string parts = account.substr(account.find(kAccount) + kAccount.size());
  std::printf(
      "{\"first_chunk_ms\":%.2f,\"model_load_ms\":%.2f,\"first_chunk_all\":\"%s\","
      "\"model_load_all\":\"%s\",\"parts\":\"%s\",\"threads\":\"%s\"}\n",
      median(first_chunk), median(model_load), join(first_chunk).c_str(), join(model_load).c_str(),
      parts.c_str(), last_threads(process).c_str());
  return 0;
}
