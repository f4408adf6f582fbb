// Whole-line writes to standard output. Thread-safe through stdio's own lock.
#include "store/console.h"

#include <cstdio>

namespace karvelo::store {

void print_line(std::string_view text) {
  flockfile(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace karvelo::store
