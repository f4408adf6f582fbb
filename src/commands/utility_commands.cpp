// The synchronous commands; see utility_commands.h.
#include "commands/utility_commands.h"

#include "commands/digest.h"
#include "tokenizer/encoder.h"

namespace karvelo::commands {

std::string greet(std::string_view name) {
  std::string text = "Hello, ";
  // The name goes in exactly as given, so an empty one yields "Hello, ! You've been greeted from
  // the back end."
  text += name;
  text += "! You've been greeted from the back end.";
  return text;
}

// Each handler looks up its argument by a literal key, which the calling page must use too: "name"
// for greet, "value" for both digests, "text" for count_token.
void register_utility_commands(CommandTable& table) {
  table.add("greet", CommandMode::kSync,
            [](const Arguments& args) { return Outcome::resolve(greet(args.text("name"))); });
  table.add("md5", CommandMode::kSync,
            [](const Arguments& args) { return Outcome::resolve(md5_hex(args.text("value"))); });
  table.add("sha2_256", CommandMode::kSync,
            [](const Arguments& args) { return Outcome::resolve(sha256_hex(args.text("value"))); });
  table.add("count_token", CommandMode::kSync, [](const Arguments& args) {
    return Outcome::resolve(static_cast<uint64_t>(tokenizer::count_tokens(args.text("text"))));
  });
}

}  // namespace karvelo::commands
