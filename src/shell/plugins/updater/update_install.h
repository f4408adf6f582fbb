// Installing an update package: a tar.gz of the install folder (the executable, its llama.cpp
// libraries, the resource folder) is unpacked into a fresh folder beside the install folder,
// and the two folders are swapped with one atomic rename, so a failed or interrupted install
// leaves the old version in place and running. Safe from any thread; one install at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo::shell {

// Unpacks `package` (gzip-compressed tar: regular files, folders and relative symbolic links
// that stay inside) into `folder`, which must exist and be empty. Answers nothing on success,
// else the reason: "the package is not a gzip-compressed tar file", "the package is
// truncated", "the package entry NAME leaves the install folder", "the package entry NAME is of
// an unsupported kind".
std::optional<std::string> unpack_package(std::string_view package,
                                          const std::filesystem::path& folder);

// Installs `package` as the new content of `install_dir`: unpacks it beside it, checks that it
// holds the regular file `executable_name` at its top, swaps the folders and removes the old
// content. Answers nothing on success, else the reason; the install folder is then untouched.
std::optional<std::string> install_package(std::string_view package,
                                           const std::filesystem::path& install_dir,
                                           std::string_view executable_name);

}  // namespace karvelo::shell
