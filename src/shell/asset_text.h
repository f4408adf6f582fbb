// Text helpers of the asset resolver: UTF-8 repair and percent-decoding of request paths. Pure
// functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::shell {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// subpart of a well-formed sequence (so "\xE2\x82" becomes one U+FFFD, "\xFF\xFF" two).
std::string utf8_lossy(std::string_view bytes);

// Decodes every "%" followed by two hexadecimal digits (either case) into its byte; a "%" not
// followed by two such digits stays as it is. The result is then repaired by utf8_lossy.
std::string percent_decode_lossy(std::string_view text);

}  // namespace karvelo::shell
