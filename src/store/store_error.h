// StoreError: why a store operation failed, with the text the update commands show after
// "Failed to update: ". An immutable value type, safe to copy across threads.
#pragma once

#include <string>
#include <string_view>

#include "app/result.h"

namespace karvelo::store {

class StoreError {
 public:
  enum class Kind {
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
  };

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
