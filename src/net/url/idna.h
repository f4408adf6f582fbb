// Domain to ASCII: the URL Standard's use of UTS #46 (IDNA) through ICU, which maps a host
// such as "Faß.de" to "xn--fa-hia.de". Thread-safe: the ICU object is built once and only read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo::net {

// The ASCII form of a UTF-8 domain: nontransitional processing, bidi and joiner checks, no
// STD3 rules, no hyphen or DNS length checks. Nothing when IDNA refuses the domain or the
// result is empty.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace karvelo::net
