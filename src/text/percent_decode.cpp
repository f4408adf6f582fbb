// Percent-decoding; see percent_decode.h.
#include "text/percent_decode.h"

#include "text/hex_digit.h"

namespace karvelo::text {
namespace {

// Decodes `text`; answers false at the first "%" without two hex digits when `strict`.
bool decode(std::string_view text, bool strict, std::string& out) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: "%41" passes with 2 < 3, while a final "%4" yields
      // -1 and is never read past its end.
      const int high = i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high << 4 | low);
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
        continue;
      }
      if (strict) return false;
    }
    // Only this one byte is copied, so what follows a stray "%" is still decoded: "%%41" becomes
    // "%A".
    out += text[i];
  }
  return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  decode(text, false, out);
  return out;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  // Checking the decoded text catches both "%00" and a raw NUL in the input.
  if (!decode(text, true, out) || out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace karvelo::text
