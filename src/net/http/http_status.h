// The standard reason phrases of HTTP status codes, for diagnostic lines. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::net {

// The standard phrase of `status` ("Not Found" for 404), or "<unknown status code>".
std::string_view reason_phrase(long status);

// The number, a blank and the phrase: "404 Not Found".
std::string status_line(long status);

}  // namespace karvelo::net
