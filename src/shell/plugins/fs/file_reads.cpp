// Bounded reads of a regular file; see file_reads.h.
#include "shell/plugins/fs/file_reads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "app/files.h"
#include "json/writer.h"
#include "text/base64.h"
#include "text/decimal.h"

namespace karvelo::shell {
namespace {

// Answers the content of an open file as JSON in two forms: the whole file as an array of byte
// values, refused past kWholeReadLimit, or a range as base64 text together with the file's size,
// cut to kRangeReadLimit. Both first check with fstat that the descriptor is a regular file, then
// collect the bytes through read_at. The descriptor stays open, and pread leaves its position
// unchanged.
struct RangeAnswer {
  std::string data;
  std::uint64_t size = 0;
};

constexpr auto json_record(json::For<RangeAnswer>) {
  return json::record("FileRange", json::required("data", &RangeAnswer::data),
                      json::required("size", &RangeAnswer::size));
}

// "8.0 MiB": one decimal, rounded, with a point whatever the locale.
std::string mebibytes(std::uint64_t bytes) {
  // Adding 2^19, half a MiB, before the shift rounds to the nearest tenth: 1000000 bytes give
  // 10524288 >> 20 = 10 tenths, "1.0 MiB".
  const std::uint64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
  return text::decimal(tenths / 10) + "." + text::decimal(tenths % 10) + " MiB";
}

// Reads up to `length` bytes at `offset` into `bytes`; false (errno set) on a failed read.
bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& bytes) {
  bytes.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    // A signal interrupted the call before it read anything, so the same piece is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The file ended early; the resize below cuts the buffer to what was read, and this counts as
    // success.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return true;
}

}  // namespace

FileJobAnswer read_whole_regular_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return FileJobAnswer::last_failure();
  // st_size gives the length of the content for a regular file, but not for a pipe or a device.
  if (!S_ISREG(info.st_mode)) return FileJobAnswer::failure("not a regular file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::string past_bound = "more than the " + mebibytes(kWholeReadLimit) +
                                 " a whole read answers; read it in ranges (read_file_range)";
  // Refused before the buffer is allocated, so a huge file costs no memory.
  if (size > kWholeReadLimit) {
    return FileJobAnswer::failure("the file holds " + mebibytes(size) + ", " + past_bound);
  }
  // One byte more than the bound tells a file that grew since past it.
  std::string bytes;
  if (!read_at(fd, 0, std::min(size, kWholeReadLimit) + 1, bytes)) {
    return FileJobAnswer::last_failure();
  }
  if (bytes.size() > kWholeReadLimit) return FileJobAnswer::failure("the file holds " + past_bound);
  std::string text = "[";
  // A byte takes at most three digits and a comma, plus the two brackets around them all.
  text.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ',';
    // char may be signed; without the cast the byte 255 could come out as -1.
    text += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  text += ']';
  return FileJobAnswer::value(std::move(text));
}

FileJobAnswer read_file_range(int fd, std::uint64_t offset, std::uint64_t length) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return FileJobAnswer::last_failure();
  if (!S_ISREG(info.st_mode)) return FileJobAnswer::failure("not a regular file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A longer request is shortened, not refused, so the caller must go by the data it receives.
  length = std::min(length, kRangeReadLimit);
  std::string bytes;
  // Testing offset first keeps size - offset from wrapping. With size 100, offset 90 and length
  // 50, 10 bytes are read; an offset at or past the end gives empty data and the size.
  if (offset < size && !read_at(fd, offset, std::min(length, size - offset), bytes)) {
    return FileJobAnswer::last_failure();
  }
  return FileJobAnswer::value(json::to_json(RangeAnswer{text::encode_base64(bytes), size}));
}

}  // namespace karvelo::shell
