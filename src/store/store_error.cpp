// The fixed texts of StoreError. Stateless; safe from any thread.
#include "store/store_error.h"

#include "text/decimal.h"

namespace karvelo::store {
namespace {

// Builds each store failure as a kind plus a finished text, in static factories that alone can
// reach the private constructor. Those taking a caller's text mostly put a fixed prefix before it
// through joined, which copies both parts, so a view passed in need only live until the call
// returns. Nothing strips an earlier prefix: a driver text handed on to execution or query keeps
// its own wording after the new one.
std::string joined(std::string_view prefix, std::string_view rest) {
  std::string text;
  text.reserve(prefix.size() + rest.size());
  text.append(prefix).append(rest);
  return text;
}

}  // namespace

StoreError StoreError::driver(int code, std::string_view message) {
  std::string text = "error returned from database: (code: ";
  // Code 5 with the message "database is locked" gives "error returned from database: (code: 5)
  // database is locked".
  text::append_decimal(text, code);
  text.append(") ").append(message);
  return {Kind::kDriver, std::move(text)};
}

StoreError StoreError::pool_timed_out() {
  return {Kind::kPoolTimedOut, "Failed to acquire connection from pool: Connection pool timed out"};
}

StoreError StoreError::pool_closed() {
  return {Kind::kPoolClosed, "Failed to acquire connection from pool: Connection closed"};
}

StoreError StoreError::connection(std::string_view driver_text) {
  return {Kind::kConnection, joined("Connection Error: ", driver_text)};
}

StoreError StoreError::execution(std::string_view driver_text) {
  return {Kind::kExecution, joined("Execution Error: ", driver_text)};
}

StoreError StoreError::query(std::string_view driver_text) {
  return {Kind::kQuery, joined("Query Error: ", driver_text)};
}

StoreError StoreError::nothing_inserted() {
  return {Kind::kNothingInserted, "None of the records are inserted"};
}

StoreError StoreError::insert_id_range() {
  return {Kind::kInsertIdRange, "Failed to unpack last_insert_id"};
}

StoreError StoreError::record_not_found(std::string_view what) {
  return {Kind::kRecordNotFound, joined("RecordNotFound Error: ", what)};
}

StoreError StoreError::nothing_updated() {
  return {Kind::kNothingUpdated, "None of the records are updated"};
}

StoreError StoreError::attribute_not_set(std::string_view column) {
  // The inner string is a temporary that lives until the whole expression ends, so the outer call
  // may view it; "title" gives "Attribute title is NotSet".
  return {Kind::kAttributeNotSet, joined(joined("Attribute ", column), " is NotSet")};
}

StoreError StoreError::null_value(std::string_view column) {
  std::string quoted = joined(joined("\"", column), "\"");
  return {Kind::kNullValue,
          joined("Type Error: A null value was encountered while decoding ", quoted)};
}

StoreError StoreError::custom(std::string_view text) {
  return {Kind::kCustom, joined("Custom Error: ", text)};
}

StoreError StoreError::refused(std::string_view text) {
  // No prefix here, because a command answers with this text exactly as it stands.
  return {Kind::kRefused, std::string(text)};
}

}  // namespace karvelo::store
