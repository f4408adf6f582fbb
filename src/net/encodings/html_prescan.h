// The HTML Standard's prescan of a byte stream for the encoding that an HTML document declares
// in its own markup: a UTF-16 XML declaration at the very start, or the first meta element of
// the first 1,024 bytes whose charset attribute, or whose http-equiv="Content-Type" with a
// content attribute holding "charset=", names an encoding of the Encoding Standard. Comments
// and the attributes of other tags are stepped over as a browser's prescan steps over them.
// Pure function: safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "net/encodings/charset.h"

namespace karvelo::net {

// How many bytes of a document the prescan looks at.
inline constexpr std::size_t kPrescanBytes = 1024;

// The encoding the markup of `document` declares within its first kPrescanBytes bytes: UTF-16LE
// or UTF-16BE for a document that opens with "<?" in that form; otherwise the first meta
// element's declaration, where a UTF-16 label gives UTF-8 (such a document would not have been
// readable as ASCII) and x-user-defined gives windows-1252. Nothing when no meta element
// declares a label of the standard, or the bytes end inside the tag being read.
std::optional<Encoding> prescan_html_charset(std::string_view document);

}  // namespace karvelo::net
