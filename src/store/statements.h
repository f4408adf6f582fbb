// Running one statement on the pool: take the connection, prepare, bind, step, give it back.
// Thread-safe through the pool; each call holds the connection for that one statement only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/pool.h"
#include "store/sqlite.h"
#include "store/store_error.h"

namespace karvelo::store {

// What a writing statement did.
struct Execution {
  std::int64_t changes = 0;
  std::int64_t last_insert_rowid = 0;
};

// Runs an INSERT, UPDATE, DELETE or CREATE TABLE. Answers the change count and the new row id;
// fails with a pool error or "Execution Error: " + the driver's text.
StoreResult<Execution> execute(Pool& pool, std::string_view sql, std::span<const Param> params);

// Called for each result row while the connection is held; an error stops the query.
using RowReader = std::function<std::optional<StoreError>(const Statement& row)>;

// Runs a SELECT, handing each row to `on_row`. Fails with a pool error, "Query Error: " + the
// driver's text, or the first error `on_row` answers.
StoreResult<void> query(Pool& pool, std::string_view sql, std::span<const Param> params,
                        const RowReader& on_row);

// Writes `name` as an SQL identifier: between double quotes, inner quotes doubled.
std::string quoted(std::string_view name);

// "SELECT "t"."a", "t"."b" FROM "t"" over the columns `names`, each qualified by the table.
std::string select_text(std::string_view table, std::span<const std::string_view> names);

}  // namespace karvelo::store
