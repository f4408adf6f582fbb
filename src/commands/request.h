// One command request as a front end delivers it: the name, the arguments (a JSON value, or a
// raw byte body), and the reply. Move-only; owned by whoever handles it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/reply.h"
#include "json/value.h"

namespace karvelo::commands {

// A raw byte body sent in place of JSON arguments, with the request headers that name what
// the body is for (fs write_text_file: "path" URI-encoded, "options" JSON text).
struct RawBody {
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> headers = {};

  // The value of the header `name` (compared without regard to ASCII case), or null.
  const std::string* header(std::string_view name) const;
};

struct CommandRequest {
  std::string name;
  std::variant<json::JsonValue, RawBody> payload;
  Reply reply;
};

}  // namespace karvelo::commands
