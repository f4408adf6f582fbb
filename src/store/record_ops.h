// The record layer's operations over an entity: look up by key, insert, update, save, delete.
// Each statement takes the pool's connection for its own duration; an operation of two
// statements (a write and its read-back) is not atomic. Safe from any number of threads.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "store/pool.h"
#include "store/record.h"
#include "store/statements.h"
#include "store/store_error.h"

namespace karvelo::store {

// The entity's column names in table order.
template <Entity E>
std::span<const std::string_view> column_names() {
  static const auto names = [] {
    std::vector<std::string_view> all;
    for_each_column<E>([&](const auto& column) { all.push_back(column.name); });
    return all;
  }();
  return names;
}

// The key column's name (the first column).
template <Entity E>
std::string_view key_name() {
  return std::get<0>(E::kColumns).name;
}

// Runs `sql` and decodes every row; fails with the query's or the first row's error.
template <Entity E>
StoreResult<std::vector<typename E::Model>> fetch_all(Pool& pool, std::string_view sql,
                                                      std::span<const Param> params) {
  std::vector<typename E::Model> rows;
  auto done = query(pool, sql, params, [&](const Statement& row) -> std::optional<StoreError> {
    auto model = decode<E>(row);
    if (!model) return std::move(model).error();
    rows.push_back(std::move(model).value());
    return std::nullopt;
  });
  if (!done) return std::move(done).error();
  return rows;
}

// SELECT every column WHERE key = ? LIMIT 1. Answers the record, or none when no row has the key.
template <Entity E>
StoreResult<std::optional<typename E::Model>> find_by_key(Pool& pool, const KeyOf<E>& key) {
  static const std::string sql = select_text(E::kTable, column_names<E>()) + " WHERE " +
                                 quoted(E::kTable) + "." + quoted(key_name<E>()) + " = ? LIMIT 1";
  const Param params[] = {to_param(key)};
  auto rows = fetch_all<E>(pool, sql, params);
  if (!rows) return std::move(rows).error();
  if (rows.value().empty()) return std::optional<typename E::Model>();
  return std::optional<typename E::Model>(std::move(rows.value().front()));
}

// INSERT INTO the table the columns that hold a value, in column order. Answers what the
// statement reported, or "Execution Error: ..." / a pool error.
template <Entity E>
StoreResult<Execution> insert_row(Pool& pool, const typename E::ActiveModel& active) {
  std::string names;
  std::string marks;
  std::vector<Param> params;
  for_each_column<E>([&](const auto& column) {
    const auto& value = active.*column.active;
    if (!value.has_value()) return;
    names.append(params.empty() ? "" : ", ").append(quoted(column.name));
    marks.append(params.empty() ? "?" : ", ?");
    params.push_back(to_param(value.value()));
  });
  std::string sql = "INSERT INTO " + quoted(E::kTable) + " (" + names + ") VALUES (" + marks + ")";
  return execute(pool, sql, params);
}

// Inserts a row whose key the database assigns and reads it back by the row id the INSERT
// reported. Fails with "None of the records are inserted", "Failed to unpack last_insert_id"
// (a row id past the 32-bit key; the row stays stored), "RecordNotFound Error: Failed to find
// inserted item", or a statement's error.
template <Entity E>
requires kDatabaseKey<E> StoreResult<typename E::Model> insert(
    Pool& pool, const typename E::ActiveModel& active) {
  auto inserted = insert_row<E>(pool, active);
  if (!inserted) return std::move(inserted).error();
  if (inserted.value().changes == 0) return StoreError::nothing_inserted();
  std::int64_t rowid = inserted.value().last_insert_rowid;
  if (rowid < std::numeric_limits<std::int32_t>::min() ||
      rowid > std::numeric_limits<std::int32_t>::max()) {
    return StoreError::insert_id_range();
  }
  auto found = find_by_key<E>(pool, static_cast<std::int32_t>(rowid));
  if (!found) return std::move(found).error();
  if (!found.value()) return StoreError::record_not_found("Failed to find inserted item");
  return *std::move(found).value();
}

// UPDATE the table SET each non-key column in state Set WHERE key = the key's value, then reads
// the row back; with no column Set there is nothing to write and only the read-back runs. Fails
// with "Attribute id is NotSet" (no key value), "None of the records are updated" (no row has
// the key; nothing written), "RecordNotFound Error: Failed to find updated item", or a
// statement's error.
template <Entity E>
StoreResult<typename E::Model> update(Pool& pool, const typename E::ActiveModel& active) {
  const auto& key = active.*std::get<0>(E::kColumns).active;
  if (!key.has_value()) return StoreError::attribute_not_set(key_name<E>());
  std::string sql = "UPDATE " + quoted(E::kTable) + " SET ";
  std::vector<Param> params;
  for_each_column<E>([&](const auto& column) {
    const auto& value = active.*column.active;
    if (column.name == key_name<E>() || value.state() != ActiveState::kSet) return;
    sql.append(params.empty() ? "" : ", ").append(quoted(column.name)).append(" = ?");
    params.push_back(to_param(value.value()));
  });
  if (!params.empty()) {
    sql += " WHERE " + quoted(E::kTable) + "." + quoted(key_name<E>()) + " = ?";
    params.push_back(to_param(key.value()));
    auto updated = execute(pool, sql, params);
    if (!updated) return std::move(updated).error();
    if (updated.value().changes == 0) return StoreError::nothing_updated();
  }
  auto found = find_by_key<E>(pool, key.value());
  if (!found) return std::move(found).error();
  if (!found.value()) return StoreError::record_not_found("Failed to find updated item");
  return *std::move(found).value();
}

// Inserts when the key is NotSet, updates otherwise; answers the stored row as a change set with
// every column Unchanged, or the error of insert or update.
template <Entity E>
StoreResult<typename E::ActiveModel> save(Pool& pool, const typename E::ActiveModel& active) {
  const bool has_key = (active.*std::get<0>(E::kColumns).active).has_value();
  auto stored = has_key ? update<E>(pool, active) : insert<E>(pool, active);
  if (!stored) return std::move(stored).error();
  return to_active_model<E>(stored.value());
}

// DELETE FROM the table WHERE key = ?. Answers the number of rows deleted (0 is no failure).
template <Entity E>
StoreResult<std::int64_t> delete_by_key(Pool& pool, const KeyOf<E>& key) {
  static const std::string sql = "DELETE FROM " + quoted(E::kTable) + " WHERE " +
                                 quoted(E::kTable) + "." + quoted(key_name<E>()) + " = ?";
  const Param params[] = {to_param(key)};
  auto deleted = execute(pool, sql, params);
  if (!deleted) return std::move(deleted).error();
  return deleted.value().changes;
}

}  // namespace karvelo::store
