// The four synchronous commands answered on the main thread: greet, md5, sha2_256 and
// count_token.
#pragma once

#include <string>
#include <string_view>

#include "commands/command_table.h"

namespace karvelo::commands {

// "Hello, " + name + "!" and the closing sentence.
std::string greet(std::string_view name);

void register_utility_commands(CommandTable& table);

}  // namespace karvelo::commands
