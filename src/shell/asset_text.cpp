// Percent-decoding; see asset_text.h.
#include "shell/asset_text.h"

#include <cstdint>

#include "json/utf8.h"

namespace karvelo::shell {
namespace {

// Turns the percent escapes of a request path back into bytes. hex_value answers -1 for a
// character that is no digit, and percent_decode_lossy copies such a "%" through unchanged.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // With "a%2" the "%" is at 1 and 1 + 2 is not below 3, so it stays literal.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  // Repair waits for all bytes, since "%C3%A9" is one character.
  return json::repair_utf8(bytes);
}

}  // namespace karvelo::shell
