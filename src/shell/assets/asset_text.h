// Percent-decoding of the asset resolver's request paths. Pure function; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::shell {

// Decodes every "%" followed by two hexadecimal digits (either case) into its byte; a "%" not
// followed by two such digits stays as it is. The result is then repaired as UTF-8 (each ill-formed
// sequence becomes U+FFFD).
std::string percent_decode_lossy(std::string_view text);

}  // namespace karvelo::shell
