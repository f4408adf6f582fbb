// StoreError: why a store operation failed, from SQLite's own report up to the text a command
// refuses with; the update commands show its text after "Failed to update: ". The store's one
// error type. An immutable value type, safe to copy across threads.
#pragma once

#include <string>
#include <string_view>

#include "app/result.h"

namespace karvelo::store {

class StoreError {
 public:
  enum class Kind {
    kDriver,           // SQLite's own report, before an operation names what failed
    kPoolTimedOut,     // no connection within the pool's wait
    kPoolClosed,       // the pool was closed at shutdown
    kConnection,       // the connection to the file could not be opened
    kExecution,        // a writing statement was refused
    kQuery,            // a reading statement failed, or a row could not be decoded
    kNothingInserted,  // an INSERT stored no row
    kInsertIdRange,    // the new row id does not fit the 32-bit key
    kRecordNotFound,   // the row read back after a write was gone
    kNothingUpdated,   // an UPDATE changed no row
    kAttributeNotSet,  // a change set without a value was turned into a record
    kNullValue,        // a required column held NULL
    kCustom,           // a text chosen by the caller
    kRefused,          // a command's refusal: its text is the command's answer as it is
  };

  // "error returned from database: (code: " + code + ") " + message, from SQLite's extended
  // result code and message.
  static StoreError driver(int code, std::string_view message);
  static StoreError pool_timed_out();
  static StoreError pool_closed();
  static StoreError connection(std::string_view driver_text);
  static StoreError execution(std::string_view driver_text);
  static StoreError query(std::string_view driver_text);
  static StoreError nothing_inserted();
  static StoreError insert_id_range();
  static StoreError record_not_found(std::string_view what);
  static StoreError nothing_updated();
  static StoreError attribute_not_set(std::string_view column);
  static StoreError null_value(std::string_view column);
  static StoreError custom(std::string_view text);
  static StoreError refused(std::string_view text);

  Kind kind() const { return kind_; }
  // The whole text, e.g. "Custom Error: Cannot find chat.".
  const std::string& text() const { return text_; }

 private:
  StoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

template <typename T>
using StoreResult = app::Result<T, StoreError>;

}  // namespace karvelo::store
