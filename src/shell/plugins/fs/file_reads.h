// The fs plugin's reads of a regular file, bounded in memory: a whole-file read as a list of
// numbers, refused past a bound before anything is read, and a ranged read (base64), with which
// the page reads a file of any size a piece at a time. Each works on a descriptor its caller
// opened; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "shell/plugins/fs/file_queue.h"

namespace karvelo::shell {

// The largest file a whole-file read answers; its number list is up to four times as long.
inline constexpr std::uint64_t kWholeReadLimit = std::uint64_t{8} << 20;
// The most bytes one ranged read answers.
inline constexpr std::uint64_t kRangeReadLimit = std::uint64_t{8} << 20;

// The bytes of the regular file open at `fd`, as the JSON list of their numbers ("[0,255]");
// refused with the file's size and the bound when it holds more than kWholeReadLimit bytes.
FileJobAnswer read_whole_regular_file(int fd);

// At most `length` bytes (at most kRangeReadLimit) of the regular file open at `fd` from
// `offset` on: {"data": base64 of the bytes, "size": the file's size now}. Past the end it
// answers the bytes that are there, possibly none.
FileJobAnswer read_file_range(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace karvelo::shell
