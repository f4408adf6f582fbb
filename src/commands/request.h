// One command request as a front end delivers it: the name, the arguments (a JSON value, or a
// raw byte body), the reply, and the page's long-task count. Move-only; owned by whoever
// handles it.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/long_tasks.h"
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
  // The long tasks of the page that sent it (long_tasks.h); null: not counted.
  std::shared_ptr<PageTasks> page_tasks = nullptr;
  // What the shell's gate granted the request besides the command itself, in the shell's own
  // type (the files a command that reads a page's file may read); empty when nothing was.
  std::any grants = {};
};

}  // namespace karvelo::commands
