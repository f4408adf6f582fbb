// download_model and download_custom_model: install a catalogue model or a model that the page
// describes through the download routine, each on a thread of its own. Both answer "" whatever
// the transfer did; download_custom_model refuses an installed model with "model already
// exists". Neither sends a chunk when it refuses before the routine begins.
#pragma once

#include "commands/command_table.h"

namespace karvelo::hub {

void register_download_commands(commands::CommandTable& table);

}  // namespace karvelo::hub
