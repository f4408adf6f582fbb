// The fs plugin: "write_text_file", the one file command the page sends. The access gate has
// checked the path against the fs scopes (or found it among the files the user chose in the
// save dialog) before the command runs; the command writes the path as the gate resolved it.
// Runs on the main thread; the write itself is short and synchronous.
#pragma once

#include "shell/router.h"

namespace karvelo::shell {

// Adds "plugin:fs|write_text_file". The page's form: the text as the raw body, the headers
// "path" (the path, URI-encoded) and optionally "options" (JSON text), over either front end
// (see ipc_frames.h); JSON arguments are refused. The options {"append", "create", "createNew"} (booleans, all optional) mean: keep the file's
// content and add the text at its end; refuse when the file does not exist (create false);
// refuse when it does (createNew). Resolves null once the file holds the whole text; rejects
// with "failed to write PATH: REASON" and leaves the file as it was.
void add_fs_plugin(Router& router);

}  // namespace karvelo::shell
