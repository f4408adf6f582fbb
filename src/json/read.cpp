// The non-template parts of reading: kept values and the wording of record refusals.
// Stateless.
#include "json/read.h"

#include <iterator>
#include <limits>

namespace karvelo::json {

namespace {

// Reads a kept value. Elements and members are gathered on stacks shared by all levels of one
// value, so that every array and object is allocated once, at its final size.
class Capture {
 public:
  // Recurses once for each nested value. keep_value() runs at every level before the kind is
  // looked at, so each scalar, array and object counts separately towards a limit on kept values.
  JsonValue read(Source& src) {
    src.keep_value();
    switch (src.peek()) {
      case Kind::kNull:
        src.read_null();
        return nullptr;
      case Kind::kBool:
        return src.read_bool();
      case Kind::kNumber:
        return JsonValue::number(std::string(src.read_number().text));
      case Kind::kString:
        return std::string(src.read_string());
      case Kind::kArray: {
        src.begin_array();
        // Entries below base belong to enclosing arrays still being read. For [1,[2,3]] the inner
        // array starts at base 1, takes slots 1 and 2, and cuts the stack back to 1 before the
        // outer array pushes it.
        const std::size_t base = elements_.size();
        while (src.next_element()) {
          JsonValue element = read(src);
          elements_.push_back(std::move(element));
        }
        JsonValue::Array array(std::make_move_iterator(elements_.begin() + base),
                               std::make_move_iterator(elements_.end()));
        elements_.resize(base);
        return array;
      }
      case Kind::kObject: {
        src.begin_object();
        const std::size_t base = members_.size();
        while (const auto key = src.next_key()) {
          // The name is copied before read(src) moves the source on, because the key is only a
          // view.
          std::string name(*key);
          JsonValue value = read(src);
          members_.emplace_back(std::move(name), std::move(value));
        }
        // Members keep their reading order, and repeated keys are passed on unfiltered.
        JsonValue::Object object(std::make_move_iterator(members_.begin() + base),
                                 std::make_move_iterator(members_.end()));
        members_.resize(base);
        return object;
      }
    }
    src.fail("expected value");
  }

 private:
  std::vector<JsonValue> elements_;
  std::vector<JsonValue::Member> members_;
};

}  // namespace

// A new Capture for each call starts with empty stacks, so a refusal thrown midway leaves nothing
// behind for the next value.
JsonValue read_json_value(Source& src) { return Capture().read(src); }

float read_nearest_float(Source& src) {
  if (src.peek() != Kind::kNumber) src.fail_type(kTypeName<float>);
  const Number number = src.read_number();
  float value = 0;
  // Too small a magnitude already succeeds here as a signed zero, so only too large a one falls
  // through: 1e39 becomes infinity, -1e39 its negative.
  if (to_floating(number, value) == NumberFault::kNone) return value;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  return number.text.front() == '-' ? -kInfinity : kInfinity;
}

namespace detail {

void fail_unknown_variant(Source& src, std::string_view found,
                          std::span<const std::string_view> names) {
  std::string text = "unknown variant `";
  text += found;
  text += "`, expected ";
  // One name stands alone, two read "`a` or `b`", three read "one of `a`, `b`, `c`".
  if (names.size() > 2) text += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += names.size() == 2 ? " or " : ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  src.fail(std::move(text));
}

// Serves both an empty object and one with a second member.
void fail_not_single_member(Source& src) {
  src.fail("invalid value: map, expected map with a single key");
}

void fail_duplicate(Source& src, std::string_view key) {
  std::string text = "duplicate field `";
  text += key;
  text += '`';
  src.fail(std::move(text));
}

void fail_missing(Source& src, std::string_view key) {
  std::string text = "missing field `";
  text += key;
  text += '`';
  src.fail(std::move(text));
}

// count is the number of elements read before the array ended.
void fail_short_array(Source& src, std::size_t count, std::string_view record, std::size_t size) {
  std::string text = "invalid length ";
  text += std::to_string(count);
  text += ", expected struct ";
  text += record;
  text += " with ";
  text += std::to_string(size);
  text += size == 1 ? " element" : " elements";
  src.fail(std::move(text));
}

void fail_kind(Source& src, std::string_view prefix, std::string_view name) {
  std::string expected(prefix);
  expected += name;
  src.fail_type(expected);
}

}  // namespace detail
}  // namespace karvelo::json
