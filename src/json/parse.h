// The entry points of the JSON reader. Two sources, one set of rules:
// - parse<T>(text): a whole JSON text (a file, a network answer, an event payload): one value,
//   then only whitespace; refusals end in " at line L column C".
// - from_value<T>(value): an already-parsed value (command arguments); refusals carry no
//   position, numbers that do not convert to a field's type are "invalid number" and an array
//   too long for a record is "invalid length N, expected fewer elements in array".
// Both answer the value or the first refusal met in reading order. Thread-safe: each call has
// its own reader.
#pragma once

#include <string_view>

#include "json/error.h"
#include "json/read.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "json/value_reader.h"

namespace karvelo::json {

template <class T>
Result<T> parse(std::string_view text) {
  try {
    TextReader src(text);
    T value = read<T>(src);
    src.finish();
    return value;
  } catch (const Error& error) {
    return error;
  }
}

// As parse<T>, with the values the text's kept values may hold in all bounded (see
// Source::limit_kept_values): for a text whose size alone does not bound the tree it makes.
template <class T>
Result<T> parse(std::string_view text, std::size_t most_kept_values) {
  try {
    TextReader src(text);
    src.limit_kept_values(most_kept_values);
    T value = read<T>(src);
    src.finish();
    return value;
  } catch (const Error& error) {
    return error;
  }
}

template <class T>
Result<T> from_value(const JsonValue& value) {
  try {
    ValueReader src(value);
    return read<T>(src);
  } catch (const Error& error) {
    return error;
  }
}

// A whole JSON text as a JsonValue (for command arguments and kept values).
inline Result<JsonValue> parse_value(std::string_view text) { return parse<JsonValue>(text); }

}  // namespace karvelo::json
