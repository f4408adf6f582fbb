// Generations over the WebSocket for the benchmarks; see stream_runs.h.
#include "stream_runs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace karvelo::bench {
namespace {

// The arguments of one generation of `prompt_words` words.
std::string stream_args(const std::string& id, int prompt_words, int ctx_size, Threads threads) {
  std::string content;
  for (int i = 0; i < prompt_words; ++i) content += " hello";
  // A count of 0 leaves both keys out. Otherwise the fragment ends in its own comma, since
  // ctx_size always follows it: 7 and 8 give "threads":7,"threads_batch":8, before that key.
  const std::string given = threads.threads > 0
                                ? R"("threads":)" + std::to_string(threads.threads) +
                                      R"(,"threads_batch":)" + std::to_string(threads.batch) + ","
                                : "";
  // The id and content go in without JSON escaping, so an id must hold no quotes, backslashes or
  // control characters.
  return R"({"id":")" + id + R"(","args":{"model":"custom","tag":"bench",)" +
         R"("messages":[{"role":"user","content":")" + content + R"("}],)" + given +
         R"("ctx_size":)" + std::to_string(ctx_size) + "}}";
}

// The rest of the last line of the process's log that holds `text` ("karvelo::llama: ...").
std::string last_log(const testing::KarveloProcess& process, std::string_view text) {
  std::string rest;
  for (const auto& line : process.lines()) {
    const auto at = line.find(text);
    // Each match overwrites the one before, so the latest line wins; without a match the result is
    // empty.
    if (at != std::string::npos) rest = line.substr(at + text.size());
  }
  return rest;
}

}  // namespace

Threads parse_threads(std::string_view text) {
  if (text == "default") return {};
  const auto colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text, so "8" becomes 8 and 8,
  // while "7:8" becomes 7 and 8. Text that doesn't start with a number makes stoi throw.
  const int threads = std::stoi(std::string(text.substr(0, colon)));
  return {threads, colon == std::string_view::npos
                       ? threads
                       : std::stoi(std::string(text.substr(colon + 1)))};
}

void install_bench_model(const testing::KarveloProcess& process,
                         const std::filesystem::path& model) {
  const std::filesystem::path folder = process.app_data_dir() / "models" / "custom" / "bench";
  std::filesystem::create_directories(folder);
  // The target is made absolute because a relative link would resolve against the bench folder. An
  // existing link makes this throw, so install once per data folder.
  std::filesystem::create_symlink(std::filesystem::absolute(model), folder / "model.gguf");
  // The temporary stream closes at the end of the statement, so the file is written out before the
  // function returns.
  std::ofstream(folder / "MODEL.json")
      << R"({"url":"","url_cn":"","filename":"model.gguf","license":[],)"
      << R"("template":"{% for m in messages %}{{ m['content'] }}{% endfor %}",)"
      << R"("params":{"stop":[""]}})";
}

std::map<std::string, StreamRun> run_streams(testing::WsClient& client,
                                             const std::vector<std::string>& ids, int prompt_words,
                                             int ctx_size, Threads threads, int wanted) {
  std::map<std::string, StreamRun> runs;
  std::vector<uint64_t> requests;
  // One start time serves all the streams, so a later stream's first-chunk time includes sending
  // the commands before its own.
  const auto sent = Clock::now();
  for (const auto& id : ids) {
    requests.push_back(
        client.send_invoke("llama_stream", stream_args(id, prompt_words, ctx_size, threads)));
  }
  std::size_t open = ids.size();
  while (open > 0) {
    auto event = client.next_event(std::chrono::minutes(5));
    // Five minutes without an event end the collection, and the runs keep what had arrived by
    // then.
    if (!event) break;
    const auto now = Clock::now();
    const auto* payload = event->find("payload");
    const std::string id = payload->find("id")->as_string();
    if (payload->find("done")->as_bool()) {
      --open;
      continue;
    }
    // The entry is made at a stream's first chunk, so a stream that ends without one is missing
    // from the map.
    StreamRun& run = runs[id];
    if (run.chunks.empty()) {
      run.first_chunk_ms = std::chrono::duration<double, std::milli>(now - sent).count();
    }
    run.chunks.push_back(now);
    // Equality sends the abort just once. Chunks already on their way are still recorded, so a run
    // may hold more than wanted.
    if (static_cast<int>(run.chunks.size()) == wanted) {
      client.emit("abort-fetch-stream", R"({"id":")" + id + R"("})");
    }
  }
  for (const uint64_t request : requests) client.wait_reply(request, std::chrono::minutes(5));
  return runs;
}

StreamRun run_stream(testing::WsClient& client, const std::string& id, int prompt_words,
                     int ctx_size, Threads threads, int wanted) {
  // Indexing yields an empty run when no chunk came.
  return run_streams(client, {id}, prompt_words, ctx_size, threads, wanted)[id];
}

std::string last_first_chunk_parts(const testing::KarveloProcess& process) {
  return last_log(process, "karvelo::llama: first chunk after ");
}

double part_ms(const std::string& parts, std::string_view name) {
  // The comma and spaces keep a name from matching inside a longer one. In "queue 0.01 ms, record
  // 0.20 ms", "record" gives 0.20, as stod stops at the unit.
  const std::string key = ", " + std::string(name) + " ";
  const auto at = parts.find(key);
  return at == std::string::npos ? 0 : std::stod(parts.substr(at + key.size()));
}

std::string last_threads(const testing::KarveloProcess& process) {
  const std::string counts = last_log(process, "karvelo::llama: threads = ");
  const auto comma = counts.find(',');
  // For "7, threads_batch = 8" the text before the comma is "7" and the text after the last "= "
  // is "8".
  const auto equals = counts.rfind("= ");
  if (comma == std::string::npos || equals == std::string::npos) return "";
  return counts.substr(0, comma) + "/" + counts.substr(equals + 2);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // An even count gives the upper middle value: 1, 2, 3, 4 gives 3.
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string join(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%.2f", text.empty() ? "" : " ", value);
    text += number;
  }
  return text;
}

}  // namespace karvelo::bench
