// The four commands of the hub client: search_model_repo and search_model_files (a JSON array
// on success; a rejection with null for a hub of another name, and with the failure's text,
// also written to standard output as one line, when the request or the answer fails) and the
// two downloads. Each runs on a thread of its own, since each waits on the
// network; calls share nothing but the claims on model folders.
#pragma once

#include "commands/command_table.h"

namespace karvelo::hub {

// Adds the four rows to `table`. Called once at start-up.
void register_hub_commands(commands::CommandTable& table);

}  // namespace karvelo::hub
