// Decoding bytes to UTF-8 text with the decoders of the WHATWG Encoding Standard, the legacy
// encodings on the standard's own index tables (compiled in). Malformed input becomes U+FFFD;
// decoding never fails. Thread-safe: the tables are constant or built once and then only read.
#pragma once

#include <string>
#include <string_view>

#include "net/encodings/charset.h"

namespace karvelo::net {

// Decodes a whole body as the standard's "decode" does: a byte-order mark at the start
// (EF BB BF for UTF-8, then FF FE for UTF-16LE, FE FF for UTF-16BE) decides over `encoding`
// and is removed; everything else is decoded with `encoding`. The replacement encoding
// answers one U+FFFD for any non-empty input. No other sniffing.
std::string decode_text(std::string_view bytes, Encoding encoding);

// Decodes with the encoding's decoder alone; a byte-order mark is text like any other.
std::string decode_without_bom(std::string_view bytes, Encoding encoding);

}  // namespace karvelo::net
