// The six model store commands: model_info, gguf_info, model_list, list_custom_model_info,
// delete_model and copy_custom_model. Each body reads its arguments, works on the models tree
// of the application's folders and answers in its reply form; bodies share nothing and may run
// at once on any threads. copy_custom_model copies only the file the shell's gate granted the
// request (its grants, a std::vector<shell::GrantedPath>), never the path its arguments name,
// and is refused without one.
#pragma once

#include "commands/command_table.h"

namespace karvelo::models {

// Adds the six rows to `table`. Called once at start-up.
void register_model_commands(commands::CommandTable& table);

}  // namespace karvelo::models
