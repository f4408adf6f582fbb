// The fs plugin: "write_text_file", the one file command the page sends. The access gate has
// checked the path against the fs scopes (or found it among the files the user chose in the
// save dialog) before the command runs; the command writes the path as the gate resolved it.
// The command arrives on the main thread; the file work runs on the shell's pool, one write at
// a time in the order the writes came.
#pragma once

#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"
#include "shell/plugins/fs/program_files.h"

namespace karvelo::shell {

// Adds "plugin:fs|write_text_file". The page's form: the text as the raw body, the headers
// "path" (the path, URI-encoded) and optionally "options" (JSON text), over either front end
// (see ipc_frames.h); JSON arguments are refused. The options {"append", "create",
// "createNew"} (booleans, all optional) mean: keep the file's content and add the text at its
// end; refuse when the file does not exist (create false); refuse when it does (createNew).
// Only a regular file is written, never one of `program`'s, and the file written is a plain
// data file (no executable or set-id bit is kept). Resolves null once the file holds the whole
// text; rejects with "failed to write PATH: REASON" (an existing file that cannot be read for
// an append among them) and leaves the file as it was.
void add_fs_plugin(Router& router, ShellApp& app, ProgramFiles program);

}  // namespace karvelo::shell
