// Percent-decoding ("%41" is "A"), in the two forms callers need. Pure functions, safe from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo::text {

// The bytes with every "%" followed by two hex digits (either case) replaced by the byte they
// name; any other "%" stays as it is. The result may hold any byte, NUL included.
std::string percent_decode(std::string_view text);

// As percent_decode, but nothing when a "%" is not followed by two hex digits or when the
// result would hold a NUL byte: for a name that must arrive whole, such as a file path.
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace karvelo::text
