// Reading the type and the charset parameter of a Content-Type value by the WHATWG MIME
// Sniffing Standard's "parse a MIME type". Pure functions: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo::net {

// The value of the first "charset" parameter (its name in any letter case, a quoted value
// unquoted) of a Content-Type value that parses as type/subtype with parameters. Nothing when
// the value holds a byte other than tab and 0x20-0x7E, is no media type, or has no charset.
std::optional<std::string> content_type_charset(std::string_view content_type);

// The type and subtype of a Content-Type value, lowered ("text/html" of "Text/HTML; x=1").
// Nothing when the value holds a byte other than tab and 0x20-0x7E or is no media type.
std::optional<std::string> content_type_essence(std::string_view content_type);

}  // namespace karvelo::net
