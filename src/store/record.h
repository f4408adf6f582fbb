// The record layer's table descriptions and the conversions they give: record to change set and
// back, a result row to a record, a column value to a statement parameter, and the printed form
// of a change set. Templates over an entity; no state, safe from any thread.
//
// An entity is a struct naming its table (kTable), its record (Model), its change set
// (ActiveModel) and its columns (kColumns, a tuple of Column in table order, the key first).
// The columns are the one list of a table's fields: the record's JSON form is made from them
// (json_record_of), and a record or change-set field that no column names fails the build.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/declared_form.h"
#include "store/active_value.h"
#include "store/sqlite.h"
#include "store/store_error.h"

namespace karvelo::store {

// One column: its name, the record field and the change-set field that hold it.
template <typename ModelT, typename ActiveT, typename FieldT>
struct Column {
  using Field = FieldT;
  std::string_view name;
  FieldT ModelT::*field;
  ActiveValue<FieldT> ActiveT::*active;
};

template <typename E>
concept Entity = requires {
  E::kTable;
  E::kColumns;
  typename E::Model;
  typename E::ActiveModel;
};

template <Entity E>
using KeyOf = typename std::remove_cvref_t<decltype(std::get<0>(E::kColumns))>::Field;

// Whether the database assigns a new row's key (a 32-bit integer key) or the caller gives it.
template <Entity E>
inline constexpr bool kDatabaseKey = std::same_as<KeyOf<E>, std::int32_t>;

namespace detail {

// Converts to any field type: the probe that counts an aggregate's fields.
struct AnyField {
  template <typename T>
  operator T() const;
};

template <typename T, std::size_t... I>
constexpr bool braces_with(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyField{})...}; };
}

// The number of fields of the aggregate T.
template <typename T, std::size_t N = 0>
consteval std::size_t field_count() {
  if constexpr (braces_with<T>(std::make_index_sequence<N + 1>{})) {
    return field_count<T, N + 1>();
  } else {
    return N;
  }
}

template <typename A, typename B>
constexpr bool same_field(const A& a, const B& b) {
  if constexpr (std::same_as<A, B>) {
    return a.field == b.field || a.active == b.active;
  } else {
    return false;
  }
}

// Whether every field of the record and of the change set has a column of its own.
template <Entity E>
consteval bool columns_cover_fields() {
  constexpr std::size_t columns = std::tuple_size_v<decltype(E::kColumns)>;
  const std::size_t matches = std::apply(
      [](const auto&... column) {
        auto matches_of = [](const auto& one) {
          return std::apply(
              [&](const auto&... other) { return (std::size_t{same_field(one, other)} + ...); },
              E::kColumns);
        };
        return (matches_of(column) + ...);
      },
      E::kColumns);
  return field_count<typename E::Model>() == columns &&
         field_count<typename E::ActiveModel>() == columns && matches == columns;
}

template <typename ModelT, typename ActiveT, typename FieldT>
constexpr auto json_field(const Column<ModelT, ActiveT, FieldT>& column) {
  if constexpr (json::kIsOptional<FieldT>) {
    return json::optional(column.name, column.field);
  } else {
    return json::required(column.name, column.field);
  }
}

}  // namespace detail

template <Entity E, typename F>
void for_each_column(F&& visit) {
  static_assert(detail::columns_cover_fields<E>(),
                "each field of the record and of the change set needs a column of its own");
  std::apply([&](const auto&... column) { (visit(column), ...); }, E::kColumns);
}

// The record's JSON form, named `name`: one key for each column, by the column's name and in
// table order; a std::optional field may be absent or null.
template <Entity E>
constexpr auto json_record_of(std::string_view name) {
  static_assert(detail::columns_cover_fields<E>(),
                "each field of the record and of the change set needs a column of its own");
  return std::apply(
      [&](const auto&... column) { return json::record(name, detail::json_field(column)...); },
      E::kColumns);
}

// How each field type travels: as a bound parameter, out of a result column, and printed.
Param to_param(const std::int32_t& value);
Param to_param(const std::int64_t& value);
Param to_param(const bool& value);
Param to_param(const std::string& value);
Param to_param(const std::optional<std::string>& value);

// Reads the column at `index` (none: the row lacks it) into `out`. Fails as the record layer
// states: a missing or NULL required column, a value of another storage class, an integer out
// of the field's range, a text that is not UTF-8.
std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, std::int32_t& out);
std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, std::int64_t& out);
std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, bool& out);
std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, std::string& out);
std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, std::optional<std::string>& out);

void append_display(std::string& out, const std::int32_t& value);
void append_display(std::string& out, const std::int64_t& value);
void append_display(std::string& out, const bool& value);
// Quoted, with quotes, backslashes and control characters escaped so the form stays one line.
void append_display(std::string& out, const std::string& value);
// An absent text shows as absent.
void append_display(std::string& out, const std::optional<std::string>& value);

// Every column Unchanged with the record's value.
template <Entity E>
typename E::ActiveModel to_active_model(const typename E::Model& model) {
  typename E::ActiveModel active;
  for_each_column<E>([&](const auto& column) {
    using Field = typename std::remove_cvref_t<decltype(column)>::Field;
    active.*column.active = ActiveValue<Field>::unchanged(model.*column.field);
  });
  return active;
}

// The change set that writes `form` as a new row: the key NotSet (the database or the caller's
// statement decides it), every other column Set to the form's value.
template <Entity E>
typename E::ActiveModel to_new_row(const typename E::Model& form) {
  typename E::ActiveModel active;
  bool key = true;
  for_each_column<E>([&](const auto& column) {
    using Field = typename std::remove_cvref_t<decltype(column)>::Field;
    if (!std::exchange(key, false))
      active.*column.active = ActiveValue<Field>::set(form.*column.field);
  });
  return active;
}

// The record the change set holds; fails with "Attribute " + name + " is NotSet" for the first
// column, in table order, that holds no value.
template <Entity E>
StoreResult<typename E::Model> to_model(const typename E::ActiveModel& active) {
  typename E::Model model;
  std::optional<StoreError> failed;
  for_each_column<E>([&](const auto& column) {
    const auto& value = active.*column.active;
    if (failed) return;
    if (!value.has_value()) {
      failed = StoreError::attribute_not_set(column.name);
      return;
    }
    model.*column.field = value.value();
  });
  if (failed) return *std::move(failed);
  return model;
}

// Decodes the current row by column names (not positions); a missing optional column reads as
// absent. Fails with the first failing field's error, in table order.
template <Entity E>
StoreResult<typename E::Model> decode(const Statement& row) {
  typename E::Model model;
  std::optional<StoreError> failed;
  for_each_column<E>([&](const auto& column) {
    if (!failed) {
      failed = read_field(row, row.column_index(column.name), column.name, model.*column.field);
    }
  });
  if (failed) return *std::move(failed);
  return model;
}

// One line: "ActiveModel { id: Unchanged(1), title: Set("t"), plugin: NotSet, ... }".
template <Entity E>
std::string print_active_model(const typename E::ActiveModel& active) {
  std::string out = "ActiveModel {";
  bool first = true;
  for_each_column<E>([&](const auto& column) {
    const auto& value = active.*column.active;
    out.append(first ? " " : ", ").append(column.name).append(": ");
    first = false;
    switch (value.state()) {
      case ActiveState::kNotSet:
        out.append("NotSet");
        return;
      case ActiveState::kSet:
        out.append("Set(");
        break;
      case ActiveState::kUnchanged:
        out.append("Unchanged(");
        break;
    }
    append_display(out, value.value());
    out.append(")");
  });
  out.append(" }");
  return out;
}

}  // namespace karvelo::store
