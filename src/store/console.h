// Lines the store commands print on standard output ("num_pages: 3"). Thread-safe: each line is
// written whole, under the stream's lock, and flushed.
#pragma once

#include <string_view>

namespace karvelo::store {

void print_line(std::string_view text);

}  // namespace karvelo::store
