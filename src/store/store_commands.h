// The fifteen store commands on the command channel: the rows of the chat, prompt and
// configuration commands in the dispatch table. Registered once at start-up, before the first
// request; each command then runs as a task on the shell's pool, any number at once.
#pragma once

#include "commands/command_table.h"

namespace karvelo::store {

// Adds get_chat, list_chats, create_chat, update_chat, delete_chat, the same five for prompts
// and for configuration entries. Each reads DatabaseState first (refused with the state text
// until init_database has registered it), then its arguments in order ("id", "form" or
// "params"; the first one that cannot be read refuses the request and the body does not run),
// and answers the body's value as JSON or rejects with the body's text.
void register_store_commands(commands::CommandTable& table);

}  // namespace karvelo::store
