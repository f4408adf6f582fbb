// The temporary files a replacement (files.h) leaves behind when its process ends before it is
// placed or removed (killed, or cut off past the shutdown's join budget): a sweep at start-up
// removes those older than the process from the folders the program writes them in. Only what
// has a replacement temporary's name and is a regular file last changed before this process
// started goes: a link, a folder, any other name and anything written since the start stays.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>

namespace karvelo::app {

// Sweeps `folder` and, down to `depth` levels below it, the folders in it (a symbolic link to a
// folder is not entered, and `folder` itself is not opened through one). Answers how many
// files it removed; a folder that cannot be opened or read is passed over.
std::size_t sweep_stale_temporaries(const std::filesystem::path& folder, int depth = 0);

// The same for the folder open at `folder` alone (a descriptor; O_PATH will do).
std::size_t sweep_stale_temporaries_at(int folder);

}  // namespace karvelo::app
