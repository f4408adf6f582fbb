// The three schema migrations and their run. Stateless between runs.
#include "store/migration.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "store/record.h"
#include "store/statements.h"

namespace karvelo::store {
namespace {

// Brings the schema up to date by comparing the names stored in the bookkeeping table with the
// names in this array. The run first makes sure that table exists, then reads its names, stops if
// one is not declared here, and finally executes and records the steps still pending. Array order
// is execution order, so a new step belongs at the end. The "up" texts say IF NOT EXISTS, so a
// step whose table was created but whose name was not recorded can run again.
constexpr Migration kMigrations[] = {
    {"m20240319_033338_create_config_table",
     R"(CREATE TABLE IF NOT EXISTS "config" ( "id" text NOT NULL PRIMARY KEY, "value" text NOT NULL ))",
     R"(DROP TABLE "config")"},
    {"m20240319_033620_create_chat_table",
     R"(CREATE TABLE IF NOT EXISTS "chat" ( "id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, )"
     R"("title" text NOT NULL, "model" text NOT NULL, "plugin" text, "shared" boolean NOT NULL, )"
     R"("marked" boolean NOT NULL, "messages" text, "create_time" bigint NOT NULL, )"
     R"("update_time" bigint NOT NULL, "status" integer NOT NULL ))",
     R"(DROP TABLE "chat")"},
    {"m20250211_142728_create_prompt_table",
     R"(CREATE TABLE IF NOT EXISTS "prompt" ( "id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, )"
     R"("title" text NOT NULL, "role" text NOT NULL, "content" text NOT NULL, )"
     R"("order" integer NOT NULL, "icon" text NOT NULL, "top" boolean NOT NULL, )"
     R"("enable" boolean NOT NULL, "create_time" bigint NOT NULL, "update_time" bigint NOT NULL ))",
     R"(DROP TABLE "prompt")"},
};

// Splices the quoted table name between two pieces of SQL, because SQLite cannot bind an
// identifier as a parameter. Callers supply the spaces around the name.
std::string bookkeeping(std::string_view before, std::string_view after) {
  std::string text(before);
  text.append(quoted(kMigrationTable)).append(after);
  return text;
}

StoreResult<std::vector<std::string>> recorded_versions(Pool& pool) {
  static const std::string sql = bookkeeping(R"(SELECT "version" FROM )", R"( ORDER BY "version")");
  std::vector<std::string> names;
  // emplace_back returns the new, empty string, and read_field fills it in place with column 0,
  // the only column selected.
  auto done = query(pool, sql, {}, [&](const Statement& row) {
    return read_field(row, 0, "version", names.emplace_back());
  });
  if (!done) return std::move(done).error();
  return names;
}

StoreResult<void> record(Pool& pool, std::string_view name) {
  static const std::string sql =
      bookkeeping("INSERT INTO ", R"( ("version", "applied_at") VALUES (?, ?))");
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const Param params[] = {name, now};
  auto done = execute(pool, sql, params);
  if (!done) return std::move(done).error();
  return {};
}

bool declared(std::string_view name) {
  return std::ranges::any_of(kMigrations, [&](const Migration& m) { return m.name == name; });
}

}  // namespace

std::span<const Migration> Migrator::migrations() { return kMigrations; }

StoreResult<void> apply_pending_migrations(Pool& pool, const MigrationLog& log) {
  static const std::string create =
      bookkeeping("CREATE TABLE IF NOT EXISTS ",
                  R"( ( "version" text NOT NULL PRIMARY KEY, "applied_at" bigint NOT NULL ))");
  // This comes before the names are read: on a new database the SELECT would otherwise fail for
  // want of the table. There it finds no rows, so every migration is pending.
  if (auto made = execute(pool, create, {}); !made) return std::move(made).error();
  log("Applying all pending migrations");

  auto recorded = recorded_versions(pool);
  if (!recorded) return std::move(recorded).error();
  std::string missing;
  for (const std::string& name : recorded.value()) {
    if (declared(name)) continue;
    // The separator goes in front of each line but the first, so two unknown names give two lines
    // with no trailing newline.
    missing.append(missing.empty() ? "" : "\n")
        .append("Migration file of version '")
        .append(name)
        .append("' is missing, this migration has been applied but its file is missing");
  }
  if (!missing.empty()) return StoreError::custom(missing);

  std::vector<const Migration*> pending;
  for (const Migration& migration : kMigrations) {
    // Pending steps keep array order whatever was recorded: with only the config and prompt names
    // stored, the list holds just chat. The pointers stay valid because kMigrations has static
    // storage.
    if (std::ranges::find(recorded.value(), migration.name) == recorded.value().end()) {
      pending.push_back(&migration);
    }
  }
  if (pending.empty()) log("No pending migrations");
  for (const Migration* migration : pending) {
    const std::string name(migration->name);
    log("Applying migration '" + name + "'");
    // The statement runs before its name is recorded. In the reverse order, a failed CREATE would
    // leave a recorded name, and later runs would skip a table that does not exist.
    if (auto made = execute(pool, migration->up, {}); !made) return std::move(made).error();
    log("Migration '" + name + "' has been applied");
    if (auto noted = record(pool, name); !noted) return std::move(noted).error();
  }
  return {};
}

}  // namespace karvelo::store
