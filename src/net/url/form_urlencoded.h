// The byte serializer of the application/x-www-form-urlencoded format: how query values are
// written into an address. Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::net {

// The bytes with the ASCII letters and digits and "*", "-", ".", "_" kept, a space written
// as "+", and every other byte as "%" and two upper-case hexadecimal digits: "a/b c" gives
// "a%2Fb+c". Works on bytes, so UTF-8 text comes out with each of its bytes encoded.
std::string form_urlencode(std::string_view bytes);

}  // namespace karvelo::net
