// Field conversions of the record layer: parameters, decoding, printed form. Stateless.
#include "store/record.h"

#include <cstring>
#include <limits>

#include "json/utf8.h"
#include "text/decimal.h"

namespace karvelo::store {
namespace {

// Converts field values to statement parameters, decodes result columns back into fields, and
// prints values as text. The read_field overloads build on each other: the 32-bit and bool ones
// read through the 64-bit one, and both text ones end in read_text_at. An empty optional means
// success, and the required overloads leave `out` untouched on failure.
std::string_view storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

std::string column_text(std::string_view before, std::string_view name, std::string_view after) {
  std::string text(before);
  text.append("column \"").append(name).append("\"").append(after);
  return text;
}

// The checks every required field shares: present, not NULL, of the expected storage class.
std::optional<StoreError> check_required(const Statement& row, std::optional<int> index,
                                         std::string_view name, int expected) {
  // The index is tested first because the lines below dereference it.
  if (!index) return StoreError::query(std::string("no column found for name: ").append(name));
  int type = row.column_type(*index);
  if (type == SQLITE_NULL) return StoreError::null_value(name);
  // The storage class must match exactly, since SQLite would otherwise convert silently: the text
  // "abc" read as an integer gives 0. Here a text in "order" reports: mismatched types; column
  // "order" holds TEXT, expected INTEGER.
  if (type != expected) {
    std::string detail = column_text("mismatched types; ", name, " holds ");
    detail.append(storage_class(type)).append(", expected ").append(storage_class(expected));
    return StoreError::query(detail);
  }
  return std::nullopt;
}

std::optional<StoreError> read_text_at(const Statement& row, int index, std::string_view name,
                                       std::string& out) {
  std::string_view text = row.column_text(index);
  // SQLite does not validate the encoding of stored text, so it is checked here before `out` is
  // assigned.
  if (json::find_utf8_fault(text))
    return StoreError::query(column_text("", name, " holds invalid UTF-8"));
  out.assign(text);
  return std::nullopt;
}

}  // namespace

Param to_param(const std::int32_t& value) { return std::int64_t{value}; }
Param to_param(const std::int64_t& value) { return value; }
Param to_param(const bool& value) { return std::int64_t{value ? 1 : 0}; }
Param to_param(const std::string& value) { return std::string_view(value); }
Param to_param(const std::optional<std::string>& value) {
  // An absent value becomes nullptr while a present empty string still goes in as text, so the two
  // stay distinct.
  if (!value) return nullptr;
  return std::string_view(*value);
}

std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, std::int64_t& out) {
  if (auto failed = check_required(row, index, name, SQLITE_INTEGER)) return failed;
  out = row.column_int64(*index);
  return std::nullopt;
}

std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, std::int32_t& out) {
  std::int64_t wide = 0;
  if (auto failed = read_field(row, index, name, wide)) return failed;
  // The range is checked on the wide value before the cast: 2147483648, one past the maximum, is
  // refused instead of wrapping to a negative number.
  if (wide < std::numeric_limits<std::int32_t>::min() ||
      wide > std::numeric_limits<std::int32_t>::max()) {
    std::string detail = "value ";
    text::append_decimal(detail, wide);
    detail.append(column_text(" of ", name, " does not fit a 32-bit integer"));
    return StoreError::query(detail);
  }
  out = static_cast<std::int32_t>(wide);
  return std::nullopt;
}

std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, bool& out) {
  std::int64_t wide = 0;
  if (auto failed = read_field(row, index, name, wide)) return failed;
  // Any non-zero integer reads as true, so a stored 2 is accepted although to_param writes only 0
  // and 1.
  out = wide != 0;
  return std::nullopt;
}

std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, std::string& out) {
  if (auto failed = check_required(row, index, name, SQLITE_TEXT)) return failed;
  return read_text_at(row, *index, name, out);
}

std::optional<StoreError> read_field(const Statement& row, std::optional<int> index,
                                     std::string_view name, std::optional<std::string>& out) {
  // Unlike the required overloads, a column missing from the result counts as absent, the same as
  // NULL.
  if (!index || row.column_type(*index) == SQLITE_NULL) {
    out.reset();
    return std::nullopt;
  }
  if (auto failed = check_required(row, index, name, SQLITE_TEXT)) return failed;
  // emplace makes `out` hold an empty string before the text is checked, so after a UTF-8 failure
  // it is present but empty.
  return read_text_at(row, *index, name, out.emplace());
}

void append_display(std::string& out, const std::int32_t& value) {
  text::append_decimal(out, value);
}
void append_display(std::string& out, const std::int64_t& value) {
  text::append_decimal(out, value);
}
void append_display(std::string& out, const bool& value) { out.append(value ? "true" : "false"); }

void append_display(std::string& out, const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the text and its two quotes; escapes may still make the string grow further.
  out.reserve(out.size() + value.size() + 2);
  out += '"';
  for (char c : value) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and send them into
    // the control-character branch. As unsigned they are copied unchanged, keeping UTF-8 text
    // intact.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out.append("\\u{").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]).append("}");
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void append_display(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    append_display(out, *value);
  } else {
    // Written without quotes, so it differs from a present string with the text "absent", which
    // prints quoted.
    out.append("absent");
  }
}

}  // namespace karvelo::store
