// RAII over sqlite3 and sqlite3_stmt. No state beyond the handles; see sqlite.h for threads.
#include "store/sqlite.h"

#include <limits>

namespace karvelo::store {
namespace {

// Turns SQLite's return codes into StoreResult values. Connection::open configures a handle,
// Statement::prepare compiles and binds on it, and step moves to a row that the column readers
// then look at. Error details live on the connection handle, so they are read right after the
// failing call, before another call replaces them. A Statement keeps the address of its Connection
// object, which must stay in place while the statement is stepped.
StoreError error_of(sqlite3* db, int fallback_code) {
  if (db == nullptr) return StoreError::driver(fallback_code, sqlite3_errstr(fallback_code));
  return StoreError::driver(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

StoreResult<void> run_pragma(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  StoreError error = StoreError::driver(sqlite3_extended_errcode(db),
                                        message != nullptr ? message : sqlite3_errstr(rc));
  // Released only after the error was built from it; freeing a null message does nothing.
  sqlite3_free(message);
  return error;
}

}  // namespace

StoreResult<Connection> Connection::open(const std::filesystem::path& file,
                                         std::chrono::milliseconds busy_timeout) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
  // The error_code overload reports failure as an empty path instead of throwing.
  if (absolute.empty()) {
    return StoreError::driver(SQLITE_CANTOPEN, "cannot resolve the database path");
  }

  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(absolute.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // Owned before rc is checked, because SQLite usually hands back a handle even when opening
  // fails, and that handle must still be closed.
  Connection connection(raw);
  if (rc != SQLITE_OK) return error_of(raw, rc);

  auto wait_ms = busy_timeout.count();
  sqlite3_busy_timeout(raw, wait_ms > std::numeric_limits<int>::max()
                                ? std::numeric_limits<int>::max()
                                : static_cast<int>(wait_ms));
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
    auto done = run_pragma(raw, pragma);
    if (!done) return std::move(done).error();
  }
  return connection;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

StoreError Connection::last_error() const { return error_of(db_.get(), SQLITE_ERROR); }

StoreResult<Statement> Statement::prepare(Connection& connection, std::string_view sql,
                                          std::span<const Param> params) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &raw,
                              nullptr);
  if (rc != SQLITE_OK) return connection.last_error();
  // Owned before binding, so an early return below finalizes the statement.
  Statement statement(connection, raw);
  int index = 1;
  for (const Param& param : params) {
    if (const auto* number = std::get_if<std::int64_t>(&param)) {
      rc = sqlite3_bind_int64(raw, index, *number);
    } else if (const auto* text = std::get_if<std::string_view>(&param)) {
      rc = sqlite3_bind_text64(raw, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(raw, index);
    }
    // A parameter beyond the last ? fails here with a range error; a ? left without a parameter
    // stays NULL and is not reported.
    if (rc != SQLITE_OK) return connection.last_error();
    ++index;
  }
  return statement;
}

StoreResult<Step> Statement::step() {
  int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return Step::kRow;
  if (rc == SQLITE_DONE) return Step::kDone;
  return connection_->last_error();
}

int Statement::column_count() const { return sqlite3_column_count(statement_.get()); }

std::string_view Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(statement_.get(), index);
  return name != nullptr ? name : "";
}

std::optional<int> Statement::column_index(std::string_view name) const {
  for (int index = 0, count = column_count(); index < count; ++index) {
    if (column_name(index) == name) return index;
  }
  return std::nullopt;
}

int Statement::column_type(int index) const { return sqlite3_column_type(statement_.get(), index); }

std::int64_t Statement::column_int64(int index) const {
  return sqlite3_column_int64(statement_.get(), index);
}

std::string_view Statement::column_text(int index) const {
  // The text is fetched before its size, because fetching may convert the value and change its
  // byte count. NULL gives an empty view, just as an empty text does, so column_type must tell
  // them apart.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), index));
  int size = sqlite3_column_bytes(statement_.get(), index);
  return text != nullptr ? std::string_view(text, static_cast<std::size_t>(size))
                         : std::string_view();
}

}  // namespace karvelo::store
