// Migrations on fresh, reused, foreign and newer database files.
#include "store/migration.h"

#include <gtest/gtest.h>

#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::open_migrated;
using testing::open_pool;
using testing::RawDb;
using testing::TempDir;

// The names sort as text in the order they are applied, so this one list serves both for the
// declared order and for results read with ORDER BY version.
const std::vector<std::string> kNames = {"m20240319_033338_create_config_table",
                                         "m20240319_033620_create_chat_table",
                                         "m20250211_142728_create_prompt_table"};

// Runs the migrations on an open pool and returns the lines they logged, each copied into a string
// because the callback is handed just a view. The outcome goes to the optional result, so a caller
// that passes none learns nothing of a failure here.
std::vector<std::string> run(Pool& pool, StoreResult<void>* result = nullptr) {
  std::vector<std::string> log;
  auto done =
      apply_pending_migrations(pool, [&](std::string_view line) { log.emplace_back(line); });
  if (result != nullptr) *result = std::move(done);
  return log;
}

TEST(Migrator, DeclaresThreeMigrationsInOrder) {
  std::vector<std::string> names;
  for (const Migration& migration : Migrator::migrations()) names.emplace_back(migration.name);
  EXPECT_EQ(names, kNames);
  // The statement is compared as whole text, so even a change of spacing in it fails the test.
  EXPECT_EQ(
      Migrator::migrations()[0].up,
      R"(CREATE TABLE IF NOT EXISTS "config" ( "id" text NOT NULL PRIMARY KEY, "value" text NOT NULL ))");
  EXPECT_EQ(Migrator::migrations()[2].down, R"(DROP TABLE "prompt")");
}

TEST(Migrations, FreshFileGetsTablesAndRecords) {
  TempDir dir;
  std::vector<std::string> log;
  auto pool = open_migrated(dir.path() / "db.sqlite", &log);
  ASSERT_NE(pool, nullptr);
  // The log is exact: one opening line, then two lines for each migration, one before and one
  // after it is applied.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Applying all pending migrations",
                     "Applying migration 'm20240319_033338_create_config_table'",
                     "Migration 'm20240319_033338_create_config_table' has been applied",
                     "Applying migration 'm20240319_033620_create_chat_table'",
                     "Migration 'm20240319_033620_create_chat_table' has been applied",
                     "Applying migration 'm20250211_142728_create_prompt_table'",
                     "Migration 'm20250211_142728_create_prompt_table' has been applied",
                 }));
  RawDb raw(dir.path() / "db.sqlite");
  // Rows of sqlite_master come in order of creation here, which shows that the table of records is
  // made before the first migration runs. The name filter hides sqlite_sequence, which SQLite adds
  // for the AUTOINCREMENT keys of chat and prompt.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite%' ORDER BY rowid"),
            (std::vector<std::string>{"karvelo_migrations", "config", "chat", "prompt"}));
  EXPECT_EQ(raw.column("SELECT version FROM karvelo_migrations ORDER BY version"), kNames);
  // Only the keys' own indexes: no other index, UNIQUE, DEFAULT, CHECK or foreign key.
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
            (std::vector<std::string>{"sqlite_autoindex_config_1",
                                      "sqlite_autoindex_karvelo_migrations_1"}));
}

struct ColumnCase {
  std::string table;
  std::string columns;  // name:type:notnull:pk, in order
};

TEST(Migrations, TablesHaveTheirColumnsInOrder) {
  TempDir dir;
  auto pool = open_migrated(dir.path() / "db.sqlite");
  RawDb raw(dir.path() / "db.sqlite");
  const ColumnCase cases[] = {
      {"config", "id:text:1:1 value:text:1:0"},
      {"chat",
       "id:integer:1:1 title:text:1:0 model:text:1:0 plugin:text:0:0 shared:boolean:1:0 "
       "marked:boolean:1:0 messages:text:0:0 create_time:bigint:1:0 update_time:bigint:1:0 "
       "status:integer:1:0"},
      {"prompt",
       "id:integer:1:1 title:text:1:0 role:text:1:0 content:text:1:0 order:integer:1:0 "
       "icon:text:1:0 top:boolean:1:0 enable:boolean:1:0 create_time:bigint:1:0 "
       "update_time:bigint:1:0"},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.table);
    // Folds the whole table description into one string, so a missing, extra or moved column shows
    // as one difference. A nullable text column such as plugin becomes "plugin:text:0:0". The name
    // notnull is quoted because SQLite also knows NOTNULL as an operator.
    auto rows = raw.column(
        "SELECT group_concat(name || ':' || lower(type) || ':' || \"notnull\" || ':' "
        "|| pk, ' ') FROM pragma_table_info('" +
        c.table + "')");
    EXPECT_EQ(rows, std::vector<std::string>{c.columns});
    // The column description does not tell whether a key is AUTOINCREMENT, so this looks in the
    // stored CREATE statement. LIKE answers 1 or 0; config has a text key and expects 0.
    EXPECT_EQ(raw.scalar("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name = '" +
                         c.table + "'"),
              c.table == "config" ? "0" : "1");
  }
}

TEST(Migrations, ReusedFileAppliesNothingAndKeepsRowsAndTimes) {
  TempDir dir;
  const auto file = dir.path() / "db.sqlite";
  // The first start does the real work; closing its pool leaves a finished file for the starts
  // below.
  open_migrated(file)->close();
  {
    RawDb raw(file);
    // 1234 is a marker that no real clock would give: if a later start wrote the records again,
    // applied_at would change and the check at the end would fail.
    ASSERT_EQ(raw.exec("UPDATE karvelo_migrations SET applied_at = 1234; "
                       "INSERT INTO config VALUES ('theme', 'dark')"),
              "");
  }
  // Each round opens a new pool on the same file, as a restarted program would, and must log the
  // same two lines.
  for (int start = 0; start < 3; ++start) {
    auto pool = open_pool(file);
    StoreResult<void> result;
    EXPECT_EQ(run(*pool, &result), (std::vector<std::string>{"Applying all pending migrations",
                                                             "No pending migrations"}));
    EXPECT_TRUE(result.ok());
  }
  RawDb raw(file);
  EXPECT_EQ(raw.column("SELECT applied_at FROM karvelo_migrations"),
            (std::vector<std::string>{"1234", "1234", "1234"}));
  EXPECT_EQ(raw.scalar("SELECT value FROM config WHERE id = 'theme'"), "dark");
}

TEST(Migrations, ExistingTablesWithoutRecordsAreKeptAndRecorded) {
  TempDir dir;
  const auto file = dir.path() / "db.sqlite";
  {
    RawDb raw(file);
    // Creates just the second migration's table, with a row in it and no table of records. The run
    // must therefore accept a table that is already there, create the other two and still record
    // three names.
    ASSERT_EQ(raw.exec(R"(CREATE TABLE "chat" ( "id" integer NOT NULL PRIMARY KEY AUTOINCREMENT,
      "title" text NOT NULL, "model" text NOT NULL, "plugin" text, "shared" boolean NOT NULL,
      "marked" boolean NOT NULL, "messages" text, "create_time" bigint NOT NULL,
      "update_time" bigint NOT NULL, "status" integer NOT NULL );
      INSERT INTO chat VALUES (7, 'kept', 'm', NULL, 0, 1, NULL, 1, 2, 3);)"),
              "");
  }
  auto pool = open_migrated(file);
  RawDb raw(file);
  EXPECT_EQ(raw.column("SELECT version FROM karvelo_migrations ORDER BY version"), kNames);
  // Joins the text and the boolean of row 7 into "kept1", so one comparison shows that the row
  // survived with both values.
  EXPECT_EQ(raw.scalar("SELECT title || marked FROM chat WHERE id = 7"), "kept1");
}

TEST(Migrations, UnknownRecordedNameFailsBeforeApplyingAnything) {
  TempDir dir;
  const auto file = dir.path() / "db.sqlite";
  {
    RawDb raw(file);
    // Both names are unknown to Migrator. Two are used so that the error text shows how several
    // are reported together.
    ASSERT_EQ(raw.exec(R"(CREATE TABLE "karvelo_migrations" ( "version" text NOT NULL PRIMARY KEY,
      "applied_at" bigint NOT NULL );
      INSERT INTO karvelo_migrations VALUES ('m20990101_000000_future', 1);
      INSERT INTO karvelo_migrations VALUES ('m20990102_000000_later', 1);)"),
              "");
  }
  auto pool = open_pool(file);
  StoreResult<void> result;
  // The log stops after the opening line: recorded names are checked before the first "Applying
  // migration" line is written.
  EXPECT_EQ(run(*pool, &result), std::vector<std::string>{"Applying all pending migrations"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), StoreError::Kind::kCustom);
  // Both unknown names appear in one text, in the order of their versions and parted by a newline.
  EXPECT_EQ(result.error().text(),
            "Custom Error: Migration file of version 'm20990101_000000_future' is missing, this "
            "migration has been applied but its file is missing\nMigration file of version "
            "'m20990102_000000_later' is missing, this migration has been applied but its file is "
            "missing");
  RawDb raw(file);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('config', 'chat')"), "0");
}

TEST(Migrations, FailingStatementStopsTheRunAndKeepsEarlierMigrations) {
  TempDir dir;
  const auto file = dir.path() / "db.sqlite";
  {
    RawDb raw(file);
    // An index named "chat" takes the name the second migration's table needs.
    ASSERT_EQ(raw.exec("CREATE TABLE other (x); CREATE INDEX chat ON other (x);"), "");
  }
  auto pool = open_pool(file);
  StoreResult<void> result;
  // The returned log is dropped, since this test looks at the outcome and the records.
  run(*pool, &result);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "Execution Error: error returned from database: (code: 1) there is already an index "
            "named chat");
  RawDb raw(file);
  // The config migration keeps its record, the failed chat migration gets none, and the prompt
  // migration after it is not recorded either. A later run can thus go on from the second one.
  EXPECT_EQ(raw.column("SELECT version FROM karvelo_migrations"),
            std::vector<std::string>{kNames[0]});
}

TEST(Migrations, DownStatementsDropWhatUpCreated) {
  TempDir dir;
  // Opened without migrating, so the file holds no tables when the loop starts and the statements
  // below run directly through raw.
  auto pool = open_pool(dir.path() / "db.sqlite");
  RawDb raw(dir.path() / "db.sqlite");
  for (const Migration& migration : Migrator::migrations()) {
    SCOPED_TRACE(migration.name);
    EXPECT_EQ(raw.exec(std::string(migration.up)), "");
    EXPECT_EQ(raw.exec(std::string(migration.down)), "");
    // Counting after each pair shows that down removes what its own up made. sqlite_sequence stays
    // behind once an AUTOINCREMENT table has existed, even after that table is dropped, so the
    // filter leaves it out.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT "
                         "LIKE 'sqlite%'"),
              "0");
  }
}

}  // namespace
}  // namespace karvelo::store
