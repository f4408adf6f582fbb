// The single-byte encodings of the Encoding Standard (windows-1252, ISO-8859-x, KOI8, ...):
// each byte from 0x80 up maps to one code point of the encoding's index or to an error. The
// UTF-8 forms of each encoding's bytes are built from its index on first use, once per
// encoding, and then only read: safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "net/encodings/charset.h"

namespace karvelo::net {

// Appends the UTF-8 text of the bytes to out; bytes the index has no code point for become
// U+FFFD. Precondition: the encoding is one from kIbm866 to kXMacCyrillic.
void decode_single_byte(std::string& out, std::string_view bytes, Encoding encoding);

}  // namespace karvelo::net
