// One command request as a front end delivers it: the name, the arguments (a JSON value, or a
// raw byte body), and the reply. Move-only; owned by whoever handles it.
#pragma once

#include <string>
#include <variant>

#include "commands/reply.h"
#include "json/value.h"

namespace karvelo::commands {

// A raw byte body sent in place of JSON arguments.
struct RawBody {
  std::string bytes;
};

struct CommandRequest {
  std::string name;
  std::variant<json::JsonValue, RawBody> payload;
  Reply reply;
};

}  // namespace karvelo::commands
