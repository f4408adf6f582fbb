// JsonValue construction and lookup. No shared state.
#include "json/value.h"

#include <stdexcept>

#include "json/text_reader.h"

namespace karvelo::json {

// Builds number values from checked literal text and looks up object members by key.
JsonValue JsonValue::number(std::string literal) {
  bool whole = false;
  try {
    TextReader reader(literal);
    // The number read must span the whole literal: for "12x" at most 2 of 3 bytes match, so it is
    // refused.
    whole = reader.read_number().text.size() == literal.size();
  } catch (const Error&) {
    // Reported below.
  }
  if (!whole) throw std::invalid_argument("not a JSON number: " + literal);
  JsonValue v;
  v.data_ = NumberText{std::move(literal)};
  return v;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind() != Kind::kObject) return nullptr;
  const Object& members = as_object();
  // The pointer returned leads into this object's own members, so it lasts only while they stay
  // unchanged.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

}  // namespace karvelo::json
