// Locale-independent decimal text of unsigned integers, for the texts of the models layer.
// A pure function; safe from any thread.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace karvelo::models {

// "0", "42", "18446744073709551615".
inline std::string decimal(std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

}  // namespace karvelo::models
