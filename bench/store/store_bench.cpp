// The store layer against the bare sqlite3 C API, over a database of 100,000 chats: one page of
// 20 chats with and without keyword, one chat by id, and an update with a 1 MB message list.
// Each pair runs the same statements (prepared, bound, stepped and finalized per call), so the
// ratio of their medians is the layer's own cost. Single-threaded; run with
//   store_bench --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/chat_commands.h"
#include "store/chat_service.h"
#include "store/migration.h"
#include "store/pool.h"

namespace karvelo::store {
namespace {

constexpr int kChats = 100000;
constexpr int kRepetitions = 50;
constexpr std::string_view kKeyword = "otter";

// The database, built once per process in a temporary folder and removed at exit.
struct Fixture {
  std::filesystem::path folder;
  std::filesystem::path file;
  std::unique_ptr<Pool> pool;
  sqlite3* direct = nullptr;
  std::string big_messages = std::string(1 << 20, 'm');

  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "karvelo-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    file = folder / "db.sqlite";
    pool = std::move(Pool::open(file).value());
    if (!apply_pending_migrations(*pool, [](std::string_view) {}).ok()) std::abort();
    sqlite3_open_v2(file.c_str(), &direct, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(direct, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    fill();
  }
  ~Fixture() {
    sqlite3_close_v2(direct);
    pool->close();
    std::filesystem::remove_all(folder);
  }

  void fill() {
    sqlite3_exec(direct, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(direct,
                       "INSERT INTO chat (title, model, plugin, shared, marked, messages, "
                       "create_time, update_time, status) VALUES (?, ?, NULL, 0, 0, ?, ?, ?, 1)",
                       -1, &insert, nullptr);
    for (int i = 1; i <= kChats; ++i) {
      const std::string title = "chat " + std::to_string(i);
      const std::string messages = R"([{"role":"user","content":"question )" + std::to_string(i) +
                                   (i % 100 == 0 ? " about an otter" : "") +
                                   R"("},{"role":"assistant","content":")" + std::string(200, 'a') +
                                   R"("}])";
      sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, i % 2 == 0 ? "qwen:7b" : "llama:8b", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, messages.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 4, i);
      sqlite3_bind_int64(insert, 5, i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(direct, "COMMIT", nullptr, nullptr, nullptr);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

}  // namespace

void build_fixture() { fixture(); }

namespace {

// Prepares, binds, steps to the end and finalizes one statement, reading every column.
void run_direct(sqlite3* db, const char* sql, const std::vector<std::string>& texts,
                const std::vector<std::int64_t>& numbers) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  int index = 1;
  for (const auto& text : texts) {
    sqlite3_bind_text(statement, index++, text.data(), static_cast<int>(text.size()),
                      SQLITE_STATIC);
  }
  for (auto number : numbers) sqlite3_bind_int64(statement, index++, number);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
        std::string copy(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                         sqlite3_column_bytes(statement, c));
        benchmark::DoNotOptimize(copy);
      } else {
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
      }
    }
  }
  sqlite3_finalize(statement);
}

constexpr const char* kListColumns =
    R"(SELECT "chat"."id", "chat"."title", "chat"."model", "chat"."plugin", "chat"."shared", )"
    R"("chat"."marked", "chat"."create_time", "chat"."update_time", "chat"."status" FROM "chat")";
constexpr const char* kFilter = R"( WHERE "chat"."messages" LIKE ? OR "chat"."model" LIKE ?)";
constexpr const char* kLookup =
    R"(SELECT "chat"."id", "chat"."title", "chat"."model", "chat"."plugin", "chat"."shared", )"
    R"("chat"."marked", "chat"."messages", "chat"."create_time", "chat"."update_time", )"
    R"("chat"."status" FROM "chat" WHERE "chat"."id" = ? LIMIT 1)";

void list_direct(bool filtered) {
  const std::string base = std::string(kListColumns) + (filtered ? kFilter : "");
  std::vector<std::string> patterns;
  if (filtered) patterns.assign(2, std::string("%").append(kKeyword).append("%"));
  run_direct(fixture().direct,
             ("SELECT COUNT(*) AS num_items FROM (" + base + R"() AS "sub_query")").c_str(),
             patterns, {});
  run_direct(fixture().direct,
             (base + R"( ORDER BY "chat"."update_time" DESC LIMIT ? OFFSET ?)").c_str(), patterns,
             {20, 0});
}

void BM_ListChats_Store(benchmark::State& state) {
  const std::string_view keyword = state.range(0) != 0 ? kKeyword : "";
  for (auto _ : state) {
    auto page = find_chats_in_page(*fixture().pool, 1, 20, keyword);
    if (!page.ok() || page.value().rows.size() != 20) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(page);
  }
}

void BM_ListChats_Direct(benchmark::State& state) {
  for (auto _ : state) list_direct(state.range(0) != 0);
}

void BM_GetChat_Store(benchmark::State& state) {
  std::int32_t id = 1;
  for (auto _ : state) {
    auto chat = get_chat(*fixture().pool, id);
    if (!chat.ok() || !chat.value()) state.SkipWithError("get failed");
    benchmark::DoNotOptimize(chat);
    id = id % kChats + 7919 % kChats;
  }
}

void BM_GetChat_Direct(benchmark::State& state) {
  std::int64_t id = 1;
  for (auto _ : state) {
    run_direct(fixture().direct, kLookup, {}, {id});
    id = id % kChats + 7919 % kChats;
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
    auto response = update_chat(*fixture().pool, 50000, big_form(++time));
    if (response.kind != decltype(response)::Kind::kSuccess) state.SkipWithError("update failed");
    benchmark::DoNotOptimize(response);
  }
}

void BM_UpdateChat_Direct(benchmark::State& state) {
  std::int64_t time = 1;
  for (auto _ : state) {
    chat::Model form = big_form(++time);
    run_direct(fixture().direct, kLookup, {}, {50000});
    run_direct(fixture().direct,
               R"(UPDATE "chat" SET "title" = ?, "model" = ?, "messages" = ?, "plugin" = NULL, )"
               R"("shared" = 0, "marked" = 0, "create_time" = ?, "update_time" = ?, "status" = ? )"
               R"(WHERE "chat"."id" = ?)",
               {form.title, form.model, *form.messages},
               {form.create_time, form.update_time, form.status, 50000});
    run_direct(fixture().direct, kLookup, {}, {50000});
  }
}

double percentile(const std::vector<double>& values, double p) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Each repetition times one call, so the aggregates are the median and p99 of single calls.
void per_call(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(kRepetitions)
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); });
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
