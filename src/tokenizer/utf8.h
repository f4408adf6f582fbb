// UTF-8 checking and repair for the encoder's input. Pure functions, safe from any thread.
//
// Repair follows the WHATWG decoder (and so JavaScript's TextDecoder): each maximal
// subpart of an ill-formed sequence becomes one U+FFFD REPLACEMENT CHARACTER. A leading byte
// order mark is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace karvelo::tokenizer {

// Answers the length of the longest prefix of `bytes` that is well-formed UTF-8; that is
// bytes.size() when all of it is.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Answers `bytes` with every ill-formed sequence replaced by U+FFFD; well-formed text comes
// back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace karvelo::tokenizer
