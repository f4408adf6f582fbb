// What the start-up sweep of the temporaries killed processes left may remove: only what the
// page itself could write, so the sweep never reaches where the page may not.
#pragma once

#include "app/temporary_journal.h"
#include "shell/access/access_gate.h"
#include "shell/plugins/fs/fs_plugin.h"

namespace karvelo::shell {

// A path that `gate` admits for "plugin:fs|write_file" from a local page of the window "main",
// that resolves to itself, and that the fs writes' checks of their target pass (none of `kept`,
// a plain file or nothing, its folder reached without a link). `gate` must outlive the scope.
app::TemporaryScope page_write_scope(const AccessGate& gate, KeptFiles kept);

}  // namespace karvelo::shell
