// Speed of llama_stream as the page sees it: the karvelo process over its WebSocket on a
// benchmark model installed as an imported model. Prints one JSON object with
//   tg_tps:        generated tokens per second, from the 1st to the 129th content chunk
//                  (128 tokens, as llama-bench's tg128) after a one-token prompt;
//   tg_tps_perf:   the decodes alone of those runs, from llama.cpp's counters in the output;
//   pp_tps:        prompt tokens per second: 511 extra prompt tokens over the extra time to the
//                  first chunk of a 512-token prompt against a one-token prompt;
//   pp_tps_perf:   the same prompt as llama.cpp's own counters in the process's output saw it;
//   first_chunk_ms_short, first_chunk_ms_512: from sending the command to the first chunk.
// Each figure is the median of the runs. Usage: stream_bench MODEL.gguf THREADS [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/karvelo_process.h"
#include "support/ws_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using karvelo::testing::KarveloProcess;
using karvelo::testing::WsClient;

constexpr int kGenerated = 128;
constexpr int kLongPrompt = 512;

struct Run {
  double first_chunk_ms = 0;
  std::vector<Clock::time_point> chunks;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One generation of `prompt_words` words, aborted once `wanted` chunks have arrived.
Run run_stream(WsClient& client, const std::string& id, int prompt_words, int ctx_size, int threads,
               int wanted) {
  std::string content;
  for (int i = 0; i < prompt_words; ++i) content += " hello";
  const std::string args = R"({"id":")" + id + R"(","args":{"model":"custom","tag":"bench",)" +
                           R"("messages":[{"role":"user","content":")" + content + R"("}],)" +
                           R"("threads":)" + std::to_string(threads) + R"(,"threads_batch":)" +
                           std::to_string(threads) + R"(,"ctx_size":)" + std::to_string(ctx_size) +
                           "}}";
  Run run;
  const auto sent = Clock::now();
  const uint64_t request = client.send_invoke("llama_stream", args);
  bool aborted = false;
  while (auto event = client.next_event(std::chrono::minutes(5))) {
    const auto now = Clock::now();
    const auto* payload = event->find("payload");
    if (payload->find("done")->as_bool()) break;
    if (run.chunks.empty()) {
      run.first_chunk_ms = std::chrono::duration<double, std::milli>(now - sent).count();
    }
    run.chunks.push_back(now);
    if (!aborted && static_cast<int>(run.chunks.size()) >= wanted) {
      client.emit("abort-fetch-stream", R"({"id":")" + id + R"("})");
      aborted = true;
    }
  }
  client.wait_reply(request, std::chrono::minutes(5));
  return run;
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
    std::fprintf(stderr, "usage: stream_bench MODEL.gguf THREADS [RUNS]\n");
    return 2;
  }
  const fs::path model = fs::absolute(argv[1]);
  const int threads = std::stoi(argv[2]);
  const int runs = argc > 3 ? std::stoi(argv[3]) : 3;

  KarveloProcess process;
  const fs::path folder = process.app_data_dir() / "models" / "custom" / "bench";
  fs::create_directories(folder);
  fs::create_symlink(model, folder / "model.gguf");
  std::ofstream(folder / "MODEL.json")
      << R"({"url":"","url_cn":"","filename":"model.gguf","license":[],)"
      << R"("template":"{% for m in messages %}{{ m['content'] }}{% endfor %}",)"
      << R"("params":{"stop":[""]}})";
  WsClient client(process.ipc_url());
  if (!client.connected()) return 1;
  client.listen("fetch-stream-chunk", 1);

  run_stream(client, "warm-up", 1, 256, threads, 8);
  std::vector<double> tg, tg_perf, pp, pp_perf, first_short, first_long;
  for (int i = 0; i < runs; ++i) {
    const Run gen = run_stream(client, "tg" + std::to_string(i), 1, 256, threads, kGenerated + 1);
    if (static_cast<int>(gen.chunks.size()) < kGenerated + 1) {
      std::fprintf(stderr, "the reply ended after %zu chunks\n", gen.chunks.size());
      return 1;
    }
    const double seconds =
        std::chrono::duration<double>(gen.chunks[kGenerated] - gen.chunks[0]).count();
    tg.push_back(kGenerated / seconds);
    tg_perf.push_back(last_perf(process, "eval time"));
    first_short.push_back(gen.first_chunk_ms);

    const Run prompt = run_stream(client, "pp" + std::to_string(i), kLongPrompt, 1024, threads, 1);
    first_long.push_back(prompt.first_chunk_ms);
    pp_perf.push_back(last_perf(process, "prompt eval time"));
    pp.push_back((kLongPrompt - 1) / ((prompt.first_chunk_ms - gen.first_chunk_ms) / 1000.0));
  }
  std::printf(
      "{\"tg_tps\":%.2f,\"tg_tps_perf\":%.2f,\"pp_tps\":%.2f,\"pp_tps_perf\":%.2f,\"first_chunk_ms_"
      "short\":%.1f,"
      "\"first_chunk_ms_512\":%.1f}\n",
      median(tg), median(tg_perf), median(pp), median(pp_perf), median(first_short),
      median(first_long));
  return 0;
}
