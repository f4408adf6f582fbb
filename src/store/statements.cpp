// One statement per lease. Stateless; thread-safe through the pool. Waiting for the connection
// and SQLite's busy wait happen inside a BlockingWait, so a statement that waits never holds
// a task-pool worker that other commands need.
#include "store/statements.h"

#include "runtime/task_pool.h"

namespace karvelo::store {

// Runs SQL on a leased connection and builds the quoted text for it. Both runners acquire, prepare
// and step until done; pool errors pass through unchanged, while driver errors are rewrapped as
// execution or query errors. The statement is declared after the lease, so it is finalized before
// the connection goes back.
StoreResult<Execution> execute(Pool& pool, std::string_view sql, std::span<const Param> params) {
  const runtime::BlockingWait waiting;
  auto lease = pool.acquire();
  if (!lease) return std::move(lease).error();
  Connection& connection = lease.value().connection();
  auto statement = Statement::prepare(connection, sql, params);
  if (!statement) return StoreError::execution(statement.error().text());
  for (;;) {
    auto step = statement.value().step();
    if (!step) return StoreError::execution(step.error().text());
    if (step.value() == Step::kDone) break;
  }
  // Both values belong to the connection, so they are read while the lease is held, before another
  // user's write can replace them. The change count has meaning only after an INSERT, UPDATE or
  // DELETE.
  return Execution{connection.changes(), connection.last_insert_rowid()};
}

StoreResult<void> query(Pool& pool, std::string_view sql, std::span<const Param> params,
                        const RowReader& on_row) {
  const runtime::BlockingWait waiting;
  auto lease = pool.acquire();
  if (!lease) return std::move(lease).error();
  auto statement = Statement::prepare(lease.value().connection(), sql, params);
  if (!statement) return StoreError::query(statement.error().text());
  for (;;) {
    auto step = statement.value().step();
    if (!step) return StoreError::query(step.error().text());
    if (step.value() == Step::kDone) return {};
    // The reader must copy any text it keeps, since the next step invalidates the views.
    if (auto failed = on_row(statement.value())) return *std::move(failed);
  }
}

std::string quoted(std::string_view name) {
  std::string text = "\"";
  for (char c : name) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
  return text;
}

std::string select_text(std::string_view table, std::span<const std::string_view> names) {
  std::string text = "SELECT ";
  const std::string table_name = quoted(table);
  for (std::size_t i = 0; i < names.size(); ++i) {
    text.append(i == 0 ? "" : ", ").append(table_name).append(".").append(quoted(names[i]));
  }
  text.append(" FROM ").append(table_name);
  return text;
}

}  // namespace karvelo::store
