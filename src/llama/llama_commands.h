// The command llama_stream: reads "id" and "args" on the task pool and starts the generation,
// which waits for its place without a thread and then runs on a thread of its own (so a long
// reply never holds a worker of the task pool); the reply resolves with the empty text
// whatever happened, after the final chunk; the page learns the outcome from the stream's
// events.
#pragma once

#include "commands/command_table.h"

namespace karvelo::llama {

// Adds the llama_stream row to `table`. Called once at start-up.
void register_llama_commands(commands::CommandTable& table);

}  // namespace karvelo::llama
