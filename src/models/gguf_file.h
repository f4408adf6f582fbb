// A bounds-checked byte source over one GGUF file, read front to back through a buffer. Every
// read is checked against the file's length as it was when opened, so no length or count taken
// from the file can make it read past the end. One object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace karvelo::models {

class GgufFile {
 public:
  // Opens `path` for reading. Throws Error when it cannot be opened or is not a regular file.
  explicit GgufFile(const std::filesystem::path& path);
  // Reads the file open at `descriptor` through a duplicate of it (the caller's stays open;
  // reads never move its offset). Throws Error when it is not a regular file.
  explicit GgufFile(int descriptor);
  ~GgufFile();
  GgufFile(const GgufFile&) = delete;
  GgufFile& operator=(const GgufFile&) = delete;

  // The file's length in bytes when it was opened.
  std::uint64_t size() const { return size_; }
  // Bytes consumed so far; the offset of the next byte.
  std::uint64_t offset() const { return offset_; }
  std::uint64_t remaining() const { return size_ - offset_; }

  // Copies the next `count` bytes to `out`. Throws Error, consuming nothing, when fewer than
  // `count` bytes remain; throws Error when the file cannot be read (it shrank, say).
  void read(void* out, std::size_t count);
  // Passes over the next `count` bytes without reading them; throws Error, consuming nothing,
  // when fewer than `count` bytes remain.
  void skip(std::uint64_t count);
  // Throws Error unless at least `count` bytes remain.
  void require(std::uint64_t count) const;

 private:
  void fill();
  // Takes fd_ as the file; throws Error, closing it, when it is not a regular file.
  void take(const std::string& name);

  int fd_;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
  std::vector<unsigned char> buffer_;
  std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_length_ = 0;    // valid bytes in buffer_
};

}  // namespace karvelo::models
