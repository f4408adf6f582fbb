// Serving the largest page file: resolve its path and decompress it, as every request of the
// web view does. Reports the median and the 99th percentile of single requests (target: under
// 2 ms) and the size of the embedded store. Run:
//   build/<dir>/bin/shell_asset_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "shell/assets/asset_page.h"
#include "shell/assets/asset_resolver.h"

namespace karvelo::shell {
namespace {

const AssetEntry& largest_entry(const AssetStore& store) {
  return *std::max_element(
      store.entries().begin(), store.entries().end(),
      [](const AssetEntry& a, const AssetEntry& b) { return a.size < b.size; });
}

void set_percentiles(benchmark::State& state, std::vector<double>& millis) {
  std::sort(millis.begin(), millis.end());
  const auto at = [&](double q) { return millis[static_cast<size_t>(q * (millis.size() - 1))]; };
  state.counters["median_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
}

void BM_ResolveLargestFile(benchmark::State& state) {
  const AssetStore store(page_asset_table());
  const AssetResolver resolver(store);
  const AssetEntry& entry = largest_entry(store);
  const std::string target(entry.key);
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    AssetResponse response = resolver.resolve(target);
    benchmark::DoNotOptimize(response.body.data());
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  set_percentiles(state, millis);
  state.SetLabel(target);
  state.counters["file_bytes"] = static_cast<double>(entry.size);
  state.counters["compressed_bytes"] = static_cast<double>(entry.compressed.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.size));
}
BENCHMARK(BM_ResolveLargestFile)->Unit(benchmark::kMillisecond);

// A path the page does not have: three misses, then the document.
void BM_ResolveFallbackToDocument(benchmark::State& state) {
  const AssetResolver resolver{AssetStore(page_asset_table())};
  for (auto _ : state) {
    AssetResponse response = resolver.resolve("/models?tab=local#/models");
    benchmark::DoNotOptimize(response.body.data());
  }
}
BENCHMARK(BM_ResolveFallbackToDocument)->Unit(benchmark::kMicrosecond);

void BM_StoreSize(benchmark::State& state) {
  const AssetStore store(page_asset_table());
  double compressed = 0, uncompressed = 0;
  for (auto _ : state) {
    compressed = uncompressed = 0;
    for (const AssetEntry& e : store.entries()) {
      compressed += static_cast<double>(e.compressed.size());
      uncompressed += static_cast<double>(e.size);
    }
    benchmark::DoNotOptimize(compressed);
  }
  state.counters["files"] = static_cast<double>(store.entries().size());
  state.counters["compressed_bytes"] = compressed;
  state.counters["uncompressed_bytes"] = uncompressed;
}
BENCHMARK(BM_StoreSize)->Iterations(1);

}  // namespace
}  // namespace karvelo::shell

BENCHMARK_MAIN();
