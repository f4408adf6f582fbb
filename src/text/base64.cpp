// Base64 through libsodium; see base64.h.
#include "text/base64.h"

#include <sodium.h>

namespace karvelo::text {

// Converts between bytes and padded Base64 with libsodium, sizing each output buffer up front and
// trimming it to the length really written.
std::optional<std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  // Four characters carry at most three bytes; the spare three cover the rounding down, so 8
  // characters get 9 bytes for at most 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    // Given an end pointer, libsodium can succeed after stopping at a foreign character, so only
    // an end at the text's own end counts as fully decoded.
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL the size counts
  return out;
}

}  // namespace karvelo::text
