// JSON numbers kept as their literal text, their classification and their conversion to the
// field types of records. Pure functions over views; no shared state.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <utility>

namespace karvelo::json {

// How a JSON number literal classifies: an integer is written without fraction and exponent
// and fits the 64-bit ranges; "-0", a fraction, an exponent or an integer beyond those ranges
// makes a float.
enum class NumberClass { kUnsigned, kNegative, kFloat };

// A number as written in the JSON text; the view lives as long as the text or value it came from.
struct Number {
  std::string_view text;
  NumberClass cls;
  std::uint64_t unsigned_value = 0;  // kUnsigned only
  std::int64_t negative_value = 0;   // kNegative only

  // Classifies a literal that follows the JSON number grammar.
  static Number classify(std::string_view literal);
};

// Why a number was not converted to a field's type.
enum class NumberFault {
  kNone,
  kNotInteger,  // a float where an integer is required
  kOutOfRange,  // beyond the range of the field's type
};

// Converts to an integer type; out is set only on kNone.
template <std::integral T>
NumberFault to_integer(const Number& number, T& out);

// Converts to the nearest float or double; a value too small for the type becomes a zero of
// the same sign, one too large is kOutOfRange. out is set only on kNone.
NumberFault to_floating(const Number& number, float& out);
NumberFault to_floating(const Number& number, double& out);

template <std::integral T>
NumberFault to_integer(const Number& number, T& out) {
  static_assert(!std::same_as<T, bool>);
  switch (number.cls) {
    case NumberClass::kFloat:
      return NumberFault::kNotInteger;
    case NumberClass::kUnsigned:
      if (!std::in_range<T>(number.unsigned_value)) return NumberFault::kOutOfRange;
      out = static_cast<T>(number.unsigned_value);
      return NumberFault::kNone;
    case NumberClass::kNegative:
      if (!std::in_range<T>(number.negative_value)) return NumberFault::kOutOfRange;
      out = static_cast<T>(number.negative_value);
      return NumberFault::kNone;
  }
  return NumberFault::kNotInteger;
}

}  // namespace karvelo::json
