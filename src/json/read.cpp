// The non-template parts of reading: kept values and the wording of record refusals.
// Stateless.
#include "json/read.h"

namespace karvelo::json {

JsonValue read_json_value(Source& src) {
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
      JsonValue::Array elements;
      while (src.next_element()) elements.push_back(read_json_value(src));
      return elements;
    }
    case Kind::kObject: {
      src.begin_object();
      JsonValue::Object members;
      while (const auto key = src.next_key()) {
        std::string name(*key);
        JsonValue value = read_json_value(src);
        members.emplace_back(std::move(name), std::move(value));
      }
      return members;
    }
  }
  src.fail("expected value");
}

namespace detail {

void fail_unknown_variant(Source& src, std::string_view found,
                          std::span<const std::string_view> names) {
  std::string text = "unknown variant `";
  text += found;
  text += "`, expected ";
  if (names.size() > 2) text += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += names.size() == 2 ? " or " : ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  src.fail(std::move(text));
}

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
