// JsonValue: a JSON value held as it came, for kept values and already-parsed requests.
// Numbers keep their literal text; objects keep their members as ordered pairs, repeated keys
// included. A value is a plain object: copies are deep, const access is thread-safe.
#pragma once

#include <concepts>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace karvelo::json {

class JsonValue {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;

  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  template <std::same_as<bool> B>  // no silent conversion from numbers or pointers
  JsonValue(B b) : data_(b) {}
  JsonValue(std::string text) : data_(std::move(text)) {}
  JsonValue(const char* text) : data_(std::string(text)) {}
  JsonValue(Array elements) : data_(std::move(elements)) {}
  JsonValue(Object members) : data_(std::move(members)) {}
  // A number from its literal text, of any magnitude; throws std::invalid_argument unless the
  // text follows the JSON number grammar.
  static JsonValue number(std::string literal);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // Precondition for each accessor: the value is of that kind.
  bool as_bool() const { return std::get<bool>(data_); }
  const std::string& number_text() const { return std::get<NumberText>(data_).literal; }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The value of the last member with this key, or null when this is no object or has no such
  // member (a repeated key counts with its last value).
  const JsonValue* find(std::string_view key) const;

  // Equal kinds and equal contents; numbers compare by their literal text, objects member by
  // member in order.
  bool operator==(const JsonValue&) const = default;

 private:
  struct NumberText {
    std::string literal;
    bool operator==(const NumberText&) const = default;
  };
  std::variant<std::monostate, bool, NumberText, std::string, Array, Object> data_;
};

// The undeclared entries that a record keeps: key to value, a repeated key keeping its last
// value.
using JsonMap = std::map<std::string, JsonValue, std::less<>>;

}  // namespace karvelo::json
