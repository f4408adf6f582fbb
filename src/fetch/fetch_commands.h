// The two commands of the fetch bridge: crawl_url (always resolves, with the page's text or
// the empty text) and fetch_stream (resolves with the empty text, or rejects with its failure's
// text). Each waits on the network and so runs on a thread of its own; a page runs at most
// kPageLongTasks of them at once (commands/long_tasks.h), and one more is rejected with
// kTooManyLongTasks before it starts. Both end when the page that asked closes (crawl_url
// then answers the empty text to no one); fetch_stream hears its abort from the moment it is
// asked.
#pragma once

#include "commands/command_table.h"

namespace karvelo::fetch {

// Adds the two rows to `table`. Called once at start-up.
void register_fetch_commands(commands::CommandTable& table);

}  // namespace karvelo::fetch
