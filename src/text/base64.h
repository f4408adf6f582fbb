// Base64 encoding and decoding (the standard alphabet, RFC 4648, padded, no line breaks). Pure
// functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo::text {

// The standard Base64 decoding of `text` (padding required, no white space), in one linear
// pass; nothing when it is no such text.
std::optional<std::string> decode_base64(std::string_view text);

// The standard Base64 text of `bytes`, padded, without line breaks.
std::string encode_base64(std::string_view bytes);

}  // namespace karvelo::text
