// Speed of llama_stream as the page sees it: the karvelo process over its WebSocket on a
// benchmark model installed as an imported model. Prints one JSON object with
//   tg_tps:        generated tokens per second, from the 1st to the 129th content chunk
//                  (128 tokens, as llama-bench's tg128) after a one-token prompt;
//   tg_tps_perf:   the decodes alone of those runs, from llama.cpp's counters in the output;
//   pp_tps:        prompt tokens per second: 511 extra prompt tokens over the extra time to the
//                  first chunk of a 512-token prompt against a one-token prompt, each less its
//                  model load (as the process timed it), which has nothing to do with the
//                  prompt and varies by more than the prompt's own time; 0 when that extra
//                  time is not positive (a stall in the short run), which is no rate;
//   pp_tps_perf:   the same prompt as llama.cpp's own counters in the process's output saw it;
//   first_chunk_ms_short, first_chunk_ms_512: from sending the command to the first chunk;
//   first_chunk_parts_short, first_chunk_parts_512: the process's own account of that time
//                  (queue, record, model load, context, template, tokens, prompt decode,
//                  first sample) in the last run;
//   threads:       the generation's and the prompt's thread counts ("7/8") that the process
//                  chose in the last run.
// Each figure is the median of the runs. With STREAMS above 1 it prints instead
//   single_tps:    one stream alone, as tg_tps;
//   total_tps:     STREAMS streams started together: all their chunks per second while all of
//                  them generate; single_all and total_all list every run.
// THREADS "default" sends no "threads" (as the page does); "G:B" sends "threads" G and
// "threads_batch" B; a plain number sends it as both.
// Usage: stream_bench MODEL.gguf THREADS|G:B|default [RUNS [STREAMS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "stream_runs.h"
#include "support/karvelo_process.h"
#include "support/ws_client.h"

namespace {

using namespace karvelo::bench;
using karvelo::testing::KarveloProcess;
using karvelo::testing::WsClient;

constexpr int kGenerated = 128;
constexpr int kLongPrompt = 512;

// Tokens per second of one stream from its first to its (kGenerated + 1)th chunk.
double generation_tps(const StreamRun& run) {
  if (static_cast<int>(run.chunks.size()) < kGenerated + 1) return 0;
  return kGenerated / std::chrono::duration<double>(run.chunks[kGenerated] - run.chunks[0]).count();
}

// Tokens per second of all streams together while all of them generate: the chunks that
// arrived between the last stream's first chunk and the first stream's last chunk.
double total_tps(const std::map<std::string, StreamRun>& runs) {
  Clock::time_point from = Clock::time_point::min(), to = Clock::time_point::max();
  for (const auto& [id, run] : runs) {
    if (run.chunks.empty()) return 0;
    from = std::max(from, run.chunks.front());
    to = std::min(to, run.chunks.back());
  }
  std::size_t chunks = 0;
  for (const auto& [id, run] : runs) {
    chunks += static_cast<std::size_t>(std::count_if(run.chunks.begin(), run.chunks.end(),
                                                     [&](auto t) { return t > from && t <= to; }));
  }
  const double seconds = std::chrono::duration<double>(to - from).count();
  return seconds > 0 ? static_cast<double>(chunks) / seconds : 0;
}

// The tokens per second of the last line starting with `counter` ("prompt eval time", "eval
// time") that the process printed.
double last_perf(const KarveloProcess& process, std::string_view counter) {
  double tps = 0;
  for (const auto& line : process.lines()) {
    if (!line.starts_with(counter)) continue;
    const auto comma = line.rfind(", ");
    if (comma != std::string::npos) tps = std::stod(line.substr(comma + 2));
  }
  return tps;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stream_bench MODEL.gguf THREADS|default [RUNS [STREAMS]]\n");
    return 2;
  }
  const Threads threads = parse_threads(argv[2]);
  const int runs = argc > 3 ? std::stoi(argv[3]) : 3;
  const int streams = argc > 4 ? std::stoi(argv[4]) : 1;

  KarveloProcess process;
  install_bench_model(process, argv[1]);
  WsClient client(process.ipc_url());
  if (!client.connected()) return 1;
  client.listen("fetch-stream-chunk", 1);

  run_stream(client, "warm-up", 1, 256, threads, 8);
  if (streams > 1) {
    // One stream alone, then `streams` at once, `runs` times.
    std::vector<double> single, together;
    for (int i = 0; i < runs; ++i) {
      single.push_back(generation_tps(
          run_stream(client, "alone" + std::to_string(i), 1, 256, threads, kGenerated + 1)));
      std::vector<std::string> ids;
      for (int s = 0; s < streams; ++s) ids.push_back(std::to_string(i) + "-" + std::to_string(s));
      together.push_back(total_tps(run_streams(client, ids, 1, 256, threads, kGenerated + 1)));
    }
    std::printf(
        "{\"single_tps\":%.2f,\"total_tps\":%.2f,\"single_all\":\"%s\",\"total_all\":\"%s\"}\n",
        median(single), median(together), join(single).c_str(), join(together).c_str());
    return 0;
  }
  std::vector<double> tg, tg_perf, pp, pp_perf, first_short, first_long;
  std::string parts_short, parts_long;
  for (int i = 0; i < runs; ++i) {
    const StreamRun gen =
        run_stream(client, "tg" + std::to_string(i), 1, 256, threads, kGenerated + 1);
    if (static_cast<int>(gen.chunks.size()) < kGenerated + 1) {
      std::fprintf(stderr, "the reply ended after %zu chunks\n", gen.chunks.size());
      return 1;
    }
    tg.push_back(generation_tps(gen));
    tg_perf.push_back(last_perf(process, "eval time"));
    first_short.push_back(gen.first_chunk_ms);
    parts_short = last_first_chunk_parts(process);

    const StreamRun prompt =
        run_stream(client, "pp" + std::to_string(i), kLongPrompt, 1024, threads, 1);
    first_long.push_back(prompt.first_chunk_ms);
    parts_long = last_first_chunk_parts(process);
    pp_perf.push_back(last_perf(process, "prompt eval time"));
    // Each first chunk less its model load: what the longer prompt adds.
    const double extra_ms = (prompt.first_chunk_ms - part_ms(parts_long, "model load")) -
                            (gen.first_chunk_ms - part_ms(parts_short, "model load"));
    pp.push_back(extra_ms > 0 ? (kLongPrompt - 1) / (extra_ms / 1000.0) : 0);
  }
  std::printf(
      "{\"tg_tps\":%.2f,\"tg_tps_perf\":%.2f,\"pp_tps\":%.2f,\"pp_tps_perf\":%.2f,"
      "\"first_chunk_ms_short\":%.1f,\"first_chunk_ms_512\":%.1f,"
      "\"first_chunk_parts_short\":\"%s\",\"first_chunk_parts_512\":\"%s\","
      "\"tg_all\":\"%s\",\"pp_all\":\"%s\",\"threads\":\"%s\"}\n",
      median(tg), median(tg_perf), median(pp), median(pp_perf), median(first_short),
      median(first_long), parts_short.c_str(), parts_long.c_str(), join(tg).c_str(),
      join(pp).c_str(), last_threads(process).c_str());
  return 0;
}
