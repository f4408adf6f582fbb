// The store layer against the bare sqlite3 C API, over a database of 100,000 chats: one page of
// 20 chats with and without keyword, one chat by id, and an update with a 1 MB message list.
// Each pair runs the same statements (prepared, bound, stepped and finalized per call), so the
// ratio of their medians is the layer's own cost. Single-threaded; run with
//   store_bench --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "store/chat.h"
#include "store/migration.h"
#include "store/paging.h"
#include "store/pool.h"
#include "store/table_commands.h"
#include "support/temp_folder.h"

namespace karvelo::store {
namespace {

using bench::kKeyword;
using bench::kUpdatedChat;

using Chats = TableCommands<chat::Entity>;

constexpr int kRepetitions = 50;

// The database, built once per process in a temporary folder and removed at exit.
struct Fixture {
  karvelo::testing::TempFolder folder{"karvelo-bench"};
  std::filesystem::path file;
  std::unique_ptr<Pool> pool;
  sqlite3* direct = nullptr;
  std::string big_messages = std::string(1 << 20, 'm');

  Fixture() {
    file = folder / "db.sqlite";
    pool = std::move(Pool::open(file).value());
    if (!apply_pending_migrations(*pool, [](std::string_view) {}).ok()) std::abort();
    sqlite3_open_v2(file.c_str(), &direct, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(direct, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    bench::fill_chats(direct);
  }
  ~Fixture() {
    sqlite3_close_v2(direct);
    pool->close();
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

}  // namespace

void build_fixture() { fixture(); }

namespace {

void BM_ListChats_Store(benchmark::State& state) {
  const std::string_view keyword = state.range(0) != 0 ? kKeyword : "";
  for (auto _ : state) {
    auto page =
        find_in_page<chat::Entity>(*fixture().pool, page_query<chat::Entity>(), 1, 20, keyword);
    if (!page.ok() || page.value().rows.size() != 20) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(page);
  }
}

void BM_ListChats_Direct(benchmark::State& state) {
  for (auto _ : state) bench::list_direct(fixture().direct, state.range(0) != 0);
}

void BM_GetChat_Store(benchmark::State& state) {
  std::int32_t id = 1;
  for (auto _ : state) {
    auto chat = Chats::get(*fixture().pool, id);
    if (!chat.ok() || !chat.value()) state.SkipWithError("get failed");
    benchmark::DoNotOptimize(chat);
    id = static_cast<std::int32_t>(bench::next_lookup_id(id));
  }
}

void BM_GetChat_Direct(benchmark::State& state) {
  std::int64_t id = 1;
  for (auto _ : state) {
    bench::get_direct(fixture().direct, id);
    id = bench::next_lookup_id(id);
  }
}

chat::Model big_form(std::int64_t time) {
  chat::Model form;
  form.title = "big";
  form.model = "qwen:7b";
  form.messages = fixture().big_messages;
  form.create_time = time;
  form.update_time = time;
  form.status = 1;
  return form;
}

void BM_UpdateChat_Store(benchmark::State& state) {
  std::int64_t time = 1;
  for (auto _ : state) {
    auto response = Chats::update(*fixture().pool, kUpdatedChat, big_form(++time));
    if (response.kind != decltype(response)::Kind::kSuccess) state.SkipWithError("update failed");
    benchmark::DoNotOptimize(response);
  }
}

void BM_UpdateChat_Direct(benchmark::State& state) {
  std::int64_t time = 1;
  for (auto _ : state) {
    const chat::Model form = big_form(++time);
    bench::update_direct(fixture().direct, kUpdatedChat, *form.messages, form.update_time);
  }
}

// Each repetition times one call, so the aggregates are the median and p99 of single calls.
void per_call(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(kRepetitions)
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("p99",
                          [](const std::vector<double>& v) { return bench::percentile(v, 0.99); });
}

BENCHMARK(BM_ListChats_Store)->Arg(0)->Arg(1)->Apply(per_call);
BENCHMARK(BM_ListChats_Direct)->Arg(0)->Arg(1)->Apply(per_call);
BENCHMARK(BM_GetChat_Store)->Apply(per_call);
BENCHMARK(BM_GetChat_Direct)->Apply(per_call);
BENCHMARK(BM_UpdateChat_Store)->Apply(per_call);
BENCHMARK(BM_UpdateChat_Direct)->Apply(per_call);

}  // namespace
}  // namespace karvelo::store

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  karvelo::store::build_fixture();  // outside every timed call
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
