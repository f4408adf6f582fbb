// Benchmarks of the p50k_base encoder: a text file given by KARVELO_TOKENIZER_TEXT (the one
// compare.mjs writes and also gives to tiktoken), megabyte pieces without a break, and the
// build of the encoder. Single-threaded.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tokenizer/encoder.h"

namespace {

using karvelo::tokenizer::count_token_encoder;
using karvelo::tokenizer::Encoder;

constexpr std::size_t kMegabyte = 1 << 20;

// The encoder is fetched before the loop, so whatever that call costs stays outside the timing.
void count_and_report(benchmark::State& state, const std::string& text) {
  const Encoder& encoder = count_token_encoder();
  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = encoder.count(text);
    benchmark::DoNotOptimize(tokens);
  }
  // Each iteration counts the whole text, so ten iterations over 1 MiB report 10,485,760 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_CountTokensText(benchmark::State& state) {
  const char* path = std::getenv("KARVELO_TOKENIZER_TEXT");
  // getenv answers null for an unset variable, and a null pointer must not reach the ifstream
  // constructor.
  std::ifstream file(path ? path : "", std::ios::binary);
  if (!file) {
    // SkipWithError only marks the run as failed; the return is what keeps the count from running.
    state.SkipWithError("KARVELO_TOKENIZER_TEXT must name a readable text file");
    return;
  }
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  count_and_report(state, text);
}
BENCHMARK(BM_CountTokensText)->Unit(benchmark::kMillisecond);

void BM_CountTokensOneLetter(benchmark::State& state) {
  count_and_report(state, std::string(kMegabyte, 'a'));
}
BENCHMARK(BM_CountTokensOneLetter)->Unit(benchmark::kMillisecond);

void BM_CountTokensRandomLetters(benchmark::State& state) {
  // The fixed seed gives the same letters on every run, so results stay comparable.
  std::mt19937 random(7);
  std::string text(kMegabyte, 'x');
  // The remainder stays within 0 to 11, the twelve letters; 25 gives index 1, a 't'.
  for (char& c : text) c = "etaoinshrdlu"[random() % 12];
  count_and_report(state, text);
}
BENCHMARK(BM_CountTokensRandomLetters)->Unit(benchmark::kMillisecond);

void BM_CountTokensSpaces(benchmark::State& state) {
  count_and_report(state, std::string(kMegabyte, ' '));
}
BENCHMARK(BM_CountTokensSpaces)->Unit(benchmark::kMillisecond);

// Constructs a new Encoder per iteration instead of using the shared one; its destruction at the
// end of the loop body is timed too.
void BM_BuildEncoder(benchmark::State& state) {
  for (auto _ : state) {
    Encoder encoder;
    benchmark::DoNotOptimize(&encoder);
  }
}
BENCHMARK(BM_BuildEncoder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
