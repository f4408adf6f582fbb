// The single-byte encodings of the Encoding Standard (windows-1252, ISO-8859-x, KOI8, ...):
// each byte from 0x80 up maps to one code point or to an error. The tables are built from
// ICU's converter of the same name (the C library's iconv where ICU's data has none) on first
// use, once per encoding, with the few corrections where ICU differs from the standard, and
// then only read.
#pragma once

#include <string>
#include <string_view>

#include "net/charset.h"

namespace karvelo::net {

// Whether the encoding is one of the table-driven single-byte encodings.
bool is_single_byte(Encoding encoding);

// Appends the UTF-8 text of the bytes to out; unmapped bytes become U+FFFD.
// Precondition: is_single_byte(encoding).
void decode_single_byte(std::string& out, std::string_view bytes, Encoding encoding);

}  // namespace karvelo::net
