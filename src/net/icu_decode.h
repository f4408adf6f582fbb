// The multi-byte encodings of the Encoding Standard (GBK and gb18030, Big5, EUC-JP,
// ISO-2022-JP, Shift_JIS, EUC-KR) through ICU converters: one converter per call, so calls
// from several threads share nothing.
#pragma once

#include <string>
#include <string_view>

#include "net/charset.h"

namespace karvelo::net {

// Appends the UTF-8 text of the bytes to out; malformed or unmapped sequences become U+FFFD.
// Precondition: the encoding is one of these.
void decode_with_icu(std::string& out, std::string_view bytes, Encoding encoding);

}  // namespace karvelo::net
