// A thin RAII layer over the SQLite C API: one connection, prepared statements, bound
// parameters. A Connection is used by one thread at a time (the pool hands it out); a Statement
// belongs to the thread that prepared it and must not outlive its connection.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "store/store_error.h"

namespace karvelo::store {

// Every failure below is SQLite's own report: a StoreError of kind kDriver.

// One value bound to a statement parameter. A text is referenced, not copied: what it views must
// stay alive until the statement is destroyed.
using Param = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

class Connection {
 public:
  // Opens `file` for reading and writing, creating it when missing. The path is handed to
  // SQLite as an absolute file name, never as a URI, so "?", "#" or "%" in a folder name are
  // plain characters. Sets write-ahead logging with full sync (a commit that returned survives a
  // killed process and a power cut) and the busy wait for locks held by other connections.
  // Fails with the driver's error when the file cannot be opened or configured.
  static StoreResult<Connection> open(const std::filesystem::path& file,
                                      std::chrono::milliseconds busy_timeout);

  sqlite3* handle() const { return db_.get(); }
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Row id of the last successful INSERT.
  std::int64_t last_insert_rowid() const;
  // The error of the last failed call on this connection.
  StoreError last_error() const;

 private:
  struct Close {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Close> db_;
};

enum class Step { kRow, kDone };

class Statement {
 public:
  // Prepares the one statement in `sql` and binds `params` to its ?s in order.
  static StoreResult<Statement> prepare(Connection& connection, std::string_view sql,
                                        std::span<const Param> params);

  // Runs to the next row (kRow) or to the end (kDone); fails with the driver's error.
  StoreResult<Step> step();

  // Columns of the current row.
  int column_count() const;
  std::string_view column_name(int index) const;
  // The index of the result column named `name`, or none.
  std::optional<int> column_index(std::string_view name) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int index) const;
  std::int64_t column_int64(int index) const;
  // Valid until the next step.
  std::string_view column_text(int index) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
  };
  Statement(Connection& connection, sqlite3_stmt* statement)
      : connection_(&connection), statement_(statement) {}

  Connection* connection_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

}  // namespace karvelo::store
