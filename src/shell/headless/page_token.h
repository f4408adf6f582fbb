// The page's token: 16 random bytes from the kernel, as 32 lowercase hexadecimal digits. Safe
// from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace karvelo::shell {

// Fills up to `size` bytes at `buffer`; answers the bytes filled, or -1 with errno set (as
// getrandom(2) does).
using RandomSource = std::function<ssize_t(void* buffer, std::size_t size)>;

// getrandom(2) with no flags: blocks until the kernel's pool is ready.
ssize_t system_random(void* buffer, std::size_t size);

// A new token from `source`. A call interrupted by a signal (or filling nothing) is tried
// again, a few times; answers nothing, with the reason in `error`, when the source keeps
// failing or fails otherwise.
std::optional<std::string> make_page_token(const RandomSource& source, std::string& error);

}  // namespace karvelo::shell
