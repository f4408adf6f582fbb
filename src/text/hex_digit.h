// The value of a hexadecimal digit. A pure function, safe from any thread.
#pragma once

namespace karvelo::text {

// 0..15 for '0'..'9', 'a'..'f' and 'A'..'F'; -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace karvelo::text
