// The fs plugin: the file commands the code interpreter's folder and the chat page's exports
// need. The access gate has checked every path against the fs scopes (or found it among what
// the user chose in a dialog) before the command runs; the commands act on the paths as the
// gate resolved them. The commands arrive on the main thread; the file work runs on the
// shell's pool, one job at a time in the order the commands came.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"
#include "shell/plugins/fs/database_files.h"
#include "shell/plugins/fs/file_queue.h"
#include "shell/plugins/fs/program_files.h"

namespace karvelo::shell {

// What the page's fs commands never write, create or remove: the program's own files and the
// store's open database.
struct KeptFiles {
  ProgramFiles program;
  DatabaseFiles database;
};

// The refusals of a change of the open database and of a symbolic link found where the gate
// saw none (put there after the check).
inline constexpr std::string_view kDatabaseRefusal =
    "the open database and the files beside it are never changed";
inline constexpr std::string_view kLinkRefusal = "a symbolic link is not followed";

// Adds the fs plugin's commands. Failures reject with "failed to VERB PATH: REASON"; nothing
// of `kept` is ever written, created or removed. Every command acts on its path relative to the
// checked folder's descriptor (see checked_path.h): a folder that became a symbolic link after
// the gate's check fails the command, and nothing lands outside the scopes.
//
// "write_file" and "write_text_file": the bytes as the raw body, the headers "path" (the path,
// URI-encoded) and optionally "options" (JSON text); JSON arguments are refused. The options
// {"append", "create", "createNew"} (booleans, all optional) mean: add the bytes at the end of
// the file (O_APPEND, nothing of the file is read); refuse when the file does not exist
// (create false); refuse when it does (createNew). Only a regular file is written, and the file
// written is a plain data file (no executable or set-id bit is kept). Resolves null once the file
// holds the whole body, and on failure leaves the file as it was. A path that ends in "/", "."
// or ".." names no file and is refused.
//
// "write_file_range": the same path checks, a file sent a range at a time (range_writes.h).
//
// With the arguments {"path", "options"} (options optional):
// - "read_dir": the folder's entries, [{"name", "isDirectory", "isFile", "isSymlink"}], in no
//   particular order, a symbolic link not followed;
// - "read_file": a regular file's bytes as a list of numbers, refused before reading for a file
//   past kWholeReadLimit (see file_reads.h);
// - "read_file_range", with {"path", "offset", "length"}: {"data": base64, "size": the file's
//   size} of at most `length` (at most kRangeReadLimit) bytes from `offset` on;
// - "exists": true or false;
// - "stat": {"isFile", "isDirectory", "isSymlink", "size", "mtime", "atime", "birthtime",
//   "readonly", "fileAttributes", "dev", "ino", "mode", "nlink", "uid", "gid", "rdev",
//   "blksize", "blocks"} of what the path resolves to (times in milliseconds since the epoch;
//   "birthtime" and "fileAttributes" null);
// - "mkdir": creates the folder, with its missing parents when options "recursive" is true;
// - "remove": removes a file or an empty folder; "recursive" removal and removing a symbolic
//   link are refused.
void add_fs_plugin(Router& router, ShellApp& app, KeptFiles kept);

// The path a command acts on: the one the gate resolved. Throws CommandError "path not
// allowed: PATH" when the gate resolved none.
std::filesystem::path fs_target(const PageContext& page, std::string_view path_text);

// The commands with JSON arguments, on `queue`; see add_fs_plugin.
void add_fs_path_commands(Router& router, const std::shared_ptr<FileQueue>& queue,
                          const std::shared_ptr<const KeptFiles>& kept);

}  // namespace karvelo::shell
