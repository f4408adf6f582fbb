// llama_stream as the page runs it, for the benchmarks: the karvelo process with a benchmark
// model installed as an imported model, generations started over its WebSocket and timed as
// their chunks arrive, and what the process logged of them.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/karvelo_process.h"
#include "support/ws_client.h"

namespace karvelo::bench {

using Clock = std::chrono::steady_clock;

// One generation as the client saw it.
struct StreamRun {
  double first_chunk_ms = 0;  // from sending the command to the first content chunk
  std::vector<Clock::time_point> chunks;
};

// The "threads" and "threads_batch" a generation sends; 0 leaves both out, as the page does.
struct Threads {
  int threads = 0;
  int batch = 0;
};

// THREADS (a number, sent as both), G:B or "default".
Threads parse_threads(std::string_view text);

// Installs `model` (linked, not copied) under the tag "custom:bench" of `process`, with a
// template that writes the messages' contents as they are.
void install_bench_model(const testing::KarveloProcess& process,
                         const std::filesystem::path& model);

// Generations of `prompt_words` words started together, each aborted once `wanted` chunks of
// it have arrived.
std::map<std::string, StreamRun> run_streams(testing::WsClient& client,
                                             const std::vector<std::string>& ids, int prompt_words,
                                             int ctx_size, Threads threads, int wanted);
StreamRun run_stream(testing::WsClient& client, const std::string& id, int prompt_words,
                     int ctx_size, Threads threads, int wanted);

// What the process said of the time to its last first chunk ("12.3 ms: queue 0.01 ms, record
// 0.20 ms, model load ...").
std::string last_first_chunk_parts(const testing::KarveloProcess& process);
// The milliseconds of the part `name` in such an account, 0 when it names none.
double part_ms(const std::string& parts, std::string_view name);
// The thread counts of the process's last update ("threads = 7, threads_batch = 8") as "7/8".
std::string last_threads(const testing::KarveloProcess& process);

double median(std::vector<double> values);
// The values with two decimals, separated by spaces.
std::string join(const std::vector<double>& values);

}  // namespace karvelo::bench
