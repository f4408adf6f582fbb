// Writing a whole file so that it is never seen half-written: the bytes go to a fresh temporary
// file beside the target, are flushed to the disk, and the temporary file is renamed over the
// target. Safe from any thread; each call has its own descriptors.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace karvelo::shell {

// Replaces (or creates) `target` with `bytes`. A file that exists keeps its permission bits; a
// new one gets 0666 less the process's umask. Answers the system's reason on failure, after
// removing the temporary file; `target` is then as it was.
std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace karvelo::shell
