// The schema's migrations and the run that applies those a database has not recorded yet. The
// run is meant for start-up, before any store command can reach the pool; it takes no lock of
// its own and runs each statement by itself (no transaction).
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "store/pool.h"
#include "store/store_error.h"

namespace karvelo::store {

// One schema step: its name (the key under which it is recorded, never changed once released),
// the statement that creates its table and the one that drops it (which nothing runs).
struct Migration {
  std::string_view name;
  std::string_view up;
  std::string_view down;
};

// The bookkeeping table: one row per applied migration ("version", "applied_at" in whole seconds
// since the Unix epoch).
inline constexpr std::string_view kMigrationTable = "karvelo_migrations";

struct Migrator {
  // The migrations in the order they are applied: config, chat, prompt.
  static std::span<const Migration> migrations();
};

// Receives the run's information-level log lines.
using MigrationLog = std::function<void(std::string_view line)>;

// Creates the bookkeeping table when missing, then applies, in order, every migration whose name
// it does not hold, recording each right after its table is created. Fails before applying
// anything with "Custom Error: Migration file of version '<name>' is missing, this migration has
// been applied but its file is missing" (one line per unknown recorded name) when the database
// was written by a build with more migrations; otherwise with the first failing statement's
// error ("Execution Error: ..." / "Query Error: ..." / a pool error), keeping what was applied.
StoreResult<void> apply_pending_migrations(Pool& pool, const MigrationLog& log);

}  // namespace karvelo::store
