// Buffered, bounds-checked reading of a GGUF file through POSIX calls; see gguf_file.h.
#include "models/gguf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "models/error.h"
#include "text/decimal.h"

namespace karvelo::models {
namespace {

// Serves the bytes of a GGUF file in order through a 64 KiB buffer. Both constructors finish in
// take, which accepts only a regular file and records its size. read and skip go through require
// before moving the offset, and fill reloads the buffer only when a read finds the offset outside
// it, so skipping costs no I/O.
constexpr std::size_t kBufferBytes = 64 * 1024;

Error system_error(const std::string& what) { return Error(what + ": " + std::strerror(errno)); }

}  // namespace

GgufFile::GgufFile(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO in place of the file from blocking the open; it is refused below.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throw system_error("cannot open " + path.string());
  take(path.string());
}

GgufFile::GgufFile(int descriptor) : fd_(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)) {
  if (fd_ < 0) throw system_error("cannot read the model file");
  take("the model file");
}

void GgufFile::take(const std::string& name) {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    // The message is built before the close, which may overwrite errno. The close has to happen
    // here because a constructor that throws never runs the destructor.
    Error error = system_error("cannot inspect " + name);
    ::close(fd_);
    throw error;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd_);
    throw Error(name + " is not a regular file");
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  buffer_.resize(kBufferBytes);
}

GgufFile::~GgufFile() { ::close(fd_); }

void GgufFile::require(std::uint64_t count) const {
  // Compared with what is left rather than added to the offset, since a huge count from the file
  // could overflow the sum.
  if (count > remaining()) {
    throw Error("truncated GGUF file: " + text::decimal(count) + " bytes needed at offset " +
                text::decimal(offset_) + ", " + text::decimal(remaining()) + " left");
  }
}

void GgufFile::skip(std::uint64_t count) {
  require(count);
  offset_ += count;
}

void GgufFile::read(void* out, std::size_t count) {
  require(count);
  auto* target = static_cast<unsigned char*>(out);
  while (count > 0) {
    // Also true on the first read, when the buffer is empty. With a full first buffer, reading 100
    // bytes at offset 65,500 copies 36, refills at 65,536 and copies the other 64.
    if (offset_ < buffer_offset_ || offset_ >= buffer_offset_ + buffer_length_) fill();
    const std::size_t start = static_cast<std::size_t>(offset_ - buffer_offset_);
    const std::size_t piece = std::min(count, buffer_length_ - start);
    std::memcpy(target, buffer_.data() + start, piece);
    target += piece;
    count -= piece;
    offset_ += piece;
  }
}

// Loads the buffer from the current offset; throws Error when nothing can be read there.
void GgufFile::fill() {
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), remaining()));
  ssize_t got;
  do {
    got = ::pread(fd_, buffer_.data(), wanted, static_cast<off_t>(offset_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw system_error("cannot read GGUF file at offset " + text::decimal(offset_));
  // read has checked that bytes remain, so an end of file here means the file became shorter after
  // opening.
  if (got == 0) throw Error("GGUF file ended early at offset " + text::decimal(offset_));
  buffer_offset_ = offset_;
  // pread may deliver less than wanted; only what arrived counts as valid, and the loop in read
  // fetches the rest.
  buffer_length_ = static_cast<std::size_t>(got);
}

}  // namespace karvelo::models
