// What both store benchmarks share: 100,000 chats written straight into a migrated database, the
// statements of list_chats, get_chat and update_chat run through the bare sqlite3 C API (the
// reference every layer above is measured against), and the percentiles of a sample. Each
// function works on the connection it is given, from one thread.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::bench {

inline constexpr int kChats = 100000;
// One chat in a hundred mentions it in its messages.
inline constexpr std::string_view kKeyword = "otter";
// The chat every update rewrites.
inline constexpr std::int64_t kUpdatedChat = 50000;

// The next id of a lookup sequence that strides over the whole table.
inline std::int64_t next_lookup_id(std::int64_t id) { return id % kChats + 7919 % kChats; }

// Inserts kChats chats in one transaction: chat i has update_time i, model "qwen:7b" or
// "llama:8b", and a message list of about 300 bytes.
inline void fill_chats(sqlite3* db) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO chat (title, model, plugin, shared, marked, messages, "
                     "create_time, update_time, status) VALUES (?, ?, NULL, 0, 0, ?, ?, ?, 1)",
                     -1, &insert, nullptr);
  for (int i = 1; i <= kChats; ++i) {
    const std::string title = "chat " + std::to_string(i);
    std::string messages = R"([{"role":"user","content":"question )" + std::to_string(i);
    if (i % 100 == 0) messages.append(" about an ").append(kKeyword);
    messages += R"("},{"role":"assistant","content":")" + std::string(200, 'a') + R"("}])";
    sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, i % 2 == 0 ? "qwen:7b" : "llama:8b", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, messages.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 4, i);
    sqlite3_bind_int64(insert, 5, i);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Prepares, binds, steps to the end and finalizes one statement, copying every column out.
inline void run_direct(sqlite3* db, const char* sql, const std::vector<std::string>& texts,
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

inline constexpr const char* kListColumns =
    R"(SELECT "chat"."id", "chat"."title", "chat"."model", "chat"."plugin", "chat"."shared", )"
    R"("chat"."marked", "chat"."create_time", "chat"."update_time", "chat"."status" FROM "chat")";
inline constexpr const char* kFilter =
    R"( WHERE "chat"."messages" LIKE ? OR "chat"."model" LIKE ?)";
inline constexpr const char* kLookup =
    R"(SELECT "chat"."id", "chat"."title", "chat"."model", "chat"."plugin", "chat"."shared", )"
    R"("chat"."marked", "chat"."messages", "chat"."create_time", "chat"."update_time", )"
    R"("chat"."status" FROM "chat" WHERE "chat"."id" = ? LIMIT 1)";

// list_chats page 1 of 20: the count, then the page.
inline void list_direct(sqlite3* db, bool filtered) {
  const std::string base = std::string(kListColumns) + (filtered ? kFilter : "");
  std::vector<std::string> patterns;
  if (filtered) patterns.assign(2, std::string("%").append(kKeyword).append("%"));
  run_direct(db, ("SELECT COUNT(*) AS num_items FROM (" + base + R"() AS "sub_query")").c_str(),
             patterns, {});
  run_direct(db, (base + R"( ORDER BY "chat"."update_time" DESC LIMIT ? OFFSET ?)").c_str(),
             patterns, {20, 0});
}

// get_chat: the lookup by id.
inline void get_direct(sqlite3* db, std::int64_t id) { run_direct(db, kLookup, {}, {id}); }

// update_chat: the lookup, the UPDATE of the nine columns, the read-back.
inline void update_direct(sqlite3* db, std::int64_t id, const std::string& messages,
                          std::int64_t time) {
  run_direct(db, kLookup, {}, {id});
  run_direct(db,
             R"(UPDATE "chat" SET "title" = ?, "model" = ?, "messages" = ?, "plugin" = NULL, )"
             R"("shared" = 0, "marked" = 0, "create_time" = ?, "update_time" = ?, "status" = ? )"
             R"(WHERE "chat"."id" = ?)",
             {"big", "qwen:7b", messages}, {time, time, 1, id});
  run_direct(db, kLookup, {}, {id});
}

// The value at rank ceil(p * n) of the sorted sample (the median for p = 0.5).
inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace karvelo::bench
