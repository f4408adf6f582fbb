// Source: the cursor over one JSON value that every reader of the layer reads from, with two
// implementations: TextReader (bytes, refusals carry a position) and ValueReader (an
// already-parsed JsonValue, refusals carry none). A source belongs to one reading on one thread.
//
// Protocol: peek() names the kind of the value at the cursor; exactly one of the read, begin
// or skip operations then consumes it. Arrays: begin_array(), then next_element() before each
// element until it answers false (or close_array() once a fixed number was read). Objects:
// begin_object(), then next_key() before each member's value until it answers nullopt.
// Refusals are thrown as Error and caught by the entry points (json/parse.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.h"
#include "json/number.h"
#include "json/value.h"

namespace karvelo::json {

using Kind = JsonValue::Kind;

// Objects and arrays that may be open at once while reading records, lists and kept values;
// opening one more is refused with "recursion limit exceeded". Skipped values do not count.
inline constexpr int kMaxDepth = 127;

class Source {
 public:
  virtual ~Source() = default;

  // The kind of the value at the cursor; refuses text that starts no value.
  virtual Kind peek() = 0;
  virtual void read_null() = 0;
  virtual bool read_bool() = 0;
  // The view is valid until the source is destroyed.
  virtual Number read_number() = 0;
  // The decoded text; the view is valid until the next read from this source.
  virtual std::string_view read_string() = 0;

  virtual void begin_array() = 0;
  // Whether another element follows; false consumes the end of the array.
  virtual bool next_element() = 0;
  // Consumes the end of an array whose expected elements have all been read, refusing any
  // further element.
  virtual void close_array() = 0;

  virtual void begin_object() = 0;
  // The next member's key (valid until the next read), or nullopt after consuming the end of
  // the object.
  virtual std::optional<std::string_view> next_key() = 0;
  // As next_key() for the one member of an object that names an enum variant; the key is
  // refused with an invalid-type description when it is not a string.
  virtual std::optional<std::string_view> next_variant_key() = 0;

  // Consumes the value at the cursor whatever it holds, at any depth, without keeping it.
  virtual void skip_value() = 0;

  // Refuses the reading with this description (and, for text, the current position).
  [[noreturn]] void fail(std::string description) { throw make_error(std::move(description)); }
  // Refuses a number that does not convert to the expected type, in the words of this source.
  [[noreturn]] void refuse_number(const Number& number, std::string_view expected,
                                  NumberFault fault) {
    fail(describe_refused_number(number, expected, fault));
  }
  // Refuses the value at the cursor as of the wrong type:
  // "invalid type: <what was found>, expected <expected>".
  [[noreturn]] void fail_type(std::string_view expected);

  // Counts one more open object or array; refuses beyond kMaxDepth.
  void enter();
  void leave() { --depth_; }
  int depth() const { return depth_; }

  // Bounds the values that kept values (JsonValue) read from this source may hold in all, each
  // scalar, array and object one; reading one more is refused with "too many values", as it
  // comes, before the rest of the text is read. Unbounded unless set.
  void limit_kept_values(std::size_t most) { kept_left_ = most; }
  // Counts one more kept value.
  void keep_value();

 protected:
  explicit Source(int depth = 0) : depth_(depth) {}
  // Describes the value at the cursor for an invalid-type refusal, consuming it when it is a
  // scalar: "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
  // "sequence", "map".
  virtual std::string describe_found() = 0;
  virtual std::string describe_refused_number(const Number& number, std::string_view expected,
                                              NumberFault fault) = 0;
  // The error for a refusal with this description, positioned as this source positions.
  virtual Error make_error(std::string description) = 0;

 private:
  int depth_;
  std::size_t kept_left_ = static_cast<std::size_t>(-1);
};

// The words for a value met where another was expected, shared by both sources.
std::string describe_string(std::string_view text);
std::string describe_number(const Number& number);

}  // namespace karvelo::json
