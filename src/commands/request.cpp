// Request headers of a raw body; see request.h.
#include "commands/request.h"

#include "text/ascii_case.h"

namespace karvelo::commands {

const std::string* RawBody::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace karvelo::commands
