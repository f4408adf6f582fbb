// What a write of the fs plugin checks of its target before it writes a byte, shared by the
// whole-file and the ranged writes: the text names a file (not a folder's "dir/" or "x/."),
// the target is none of the kept files, and what is there is nothing or a plain file, never
// a symbolic link. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/access/checked_path.h"
#include "shell/plugins/fs/fs_plugin.h"

namespace karvelo::shell {

// Whether the path as the page wrote it ends in a file's name: not in "/", "." or "..", which
// name a folder even where the resolved path reads as a file's ("dir/" resolves to "dir").
// Throws CommandError "not a file name: PATH" when it does not.
void require_file_name(std::string_view path_text);

// The target's checked folder and name, and whether a file is there.
struct WriteTarget {
  CheckedPath at;
  bool exists = false;
};

// Opens `target`'s folder and checks it for a write; on a refusal sets `refusal` to the reason
// and answers an empty target.
WriteTarget open_write_target(const std::filesystem::path& target, const KeptFiles& kept,
                              std::string& refusal);

}  // namespace karvelo::shell
