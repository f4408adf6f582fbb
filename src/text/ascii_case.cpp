// ASCII case; see ascii_case.h.
#include "text/ascii_case.h"

#include <algorithm>

namespace karvelo::text {

// Folds and compares byte by byte through ascii_lower, so a text keeps its length and UTF-8
// sequences pass unchanged.
std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool equals_ascii_case(std::string_view a, std::string_view b) {
  // Both ends are given, so texts of unequal length differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace karvelo::text
