// download_model and download_custom_model: install a catalogue model or a model that the page
// describes through the download routine, each on a thread of its own. Both answer "" when the
// model was installed or the page aborted the download, and reject with the reason otherwise:
// the routine's (after its final chunk), or, before any chunk, "model already exists" for an
// installed custom model and "couldn't open: ..." / "couldn't read: ..." for a catalogue entry
// that cannot be read.
#pragma once

#include "commands/command_table.h"

namespace karvelo::hub {

void register_download_commands(commands::CommandTable& table);

}  // namespace karvelo::hub
