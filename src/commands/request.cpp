// Request headers of a raw body; see request.h.
#include "commands/request.h"

#include <algorithm>

namespace karvelo::commands {

const std::string* RawBody::header(std::string_view name) const {
  const auto same = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      return lower(x) == lower(y);
    });
  };
  for (const auto& [key, value] : headers) {
    if (same(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace karvelo::commands
