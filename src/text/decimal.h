// Decimal text of integers, independent of the locale ("0", "-7", "18446744073709551615"). Pure
// functions, safe from any thread.
#pragma once

#include <charconv>
#include <concepts>
#include <string>

namespace karvelo::text {

// Appends the decimal digits of `value` (with a leading "-" when negative) to `out`.
template <std::integral T>
void append_decimal(std::string& out, T value) {
  char digits[24];  // the longest: "-9223372036854775808" and "18446744073709551615"
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

template <std::integral T>
std::string decimal(T value) {
  std::string out;
  append_decimal(out, value);
  return out;
}

}  // namespace karvelo::text
