// The command llama_stream: reads "id" and "args" on the task pool and starts the generation,
// which waits for its place without a thread and then runs on a thread of its own (so a long
// reply never holds a worker of the task pool). After the final chunk the reply resolves with
// the empty text when the reply ended or was aborted, and rejects with the failure's text
// (generation.h) when the generation could not run to its end, so the page can say why.
#pragma once

#include "commands/command_table.h"

namespace karvelo::llama {

// Adds the llama_stream row to `table`. Called once at start-up.
void register_llama_commands(commands::CommandTable& table);

}  // namespace karvelo::llama
