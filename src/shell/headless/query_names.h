// The names of a request's query as sent (not decoded): "a=1&b=2". Pure: safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace karvelo::shell {

// How many pairs of `query` are named `name`, each name read as form decoding reads it ("+" a
// space, "%6B" a "k"), a pair without "=" included: libsoup hands a handler only the last of
// several, so a caller that wants one value can tell that more came.
std::size_t pairs_named(std::string_view query, std::string_view name);

}  // namespace karvelo::shell
