// Installing an update package: a tar.gz of the install folder (the executable, its llama.cpp
// libraries, the resource folder) is unpacked, as it is read, into a fresh folder beside the
// install folder, and the two folders are swapped with one atomic rename, so a failed or
// interrupted install leaves the old version in place and running. Safe from any thread; one
// install at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::shell {

// Unpacks `package` (gzip-compressed tar: regular files, folders and relative symbolic links
// that stay inside) into `folder`, which must exist and be empty, holding no more of it than a
// piece at a time. No entry is written through a symbolic link, and a link is refused when its
// target, resolved against the entries unpacked before it, leaves the folder. Answers nothing
// on success, else the reason: "the package is not a gzip-compressed tar file", "the package is
// truncated", "the package entry NAME leaves the install folder", "the package entry NAME
// passes through the symbolic link LINK", "the package entry NAME is of an unsupported kind".
std::optional<std::string> unpack_package(std::string_view package,
                                          const std::filesystem::path& folder);
// The same for the package in the file `package`.
std::optional<std::string> unpack_package_file(const std::filesystem::path& package,
                                               const std::filesystem::path& folder);

// Installs the package in the file `package` as the new content of `install_dir`: unpacks it
// beside it, checks that it holds each of `executables` as a regular file at its top, swaps the
// folders and removes the old content. Answers nothing on success, else the reason (for a
// missing executable "the package holds no NAME executable at its top"); the install folder is
// then untouched.
std::optional<std::string> install_package(const std::filesystem::path& package,
                                           const std::filesystem::path& install_dir,
                                           const std::vector<std::string>& executables);

}  // namespace karvelo::shell
