// Base64 decoding (the standard alphabet, RFC 4648). A pure function, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo::text {

// The standard Base64 decoding of `text` (padding required, no white space), in one linear
// pass; nothing when it is no such text.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace karvelo::text
