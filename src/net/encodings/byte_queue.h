// ByteQueue: the input of one decoder run as the Encoding Standard's decoders read it, a byte
// at a time, with up to three bytes put back to be read again, then the end of the input.
// Belongs to one decoder run; not shared between threads.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "json/utf8.h"

namespace karvelo::net {

class ByteQueue {
 public:
  static constexpr int kEnd = -1;

  explicit ByteQueue(std::string_view bytes) : bytes_(bytes) {}

  // The next byte (0 to 255), or kEnd, again on every later call, once every byte is read.
  int read() {
    if (restored_count_ != 0) return restored_[--restored_count_];
    if (at_ == bytes_.size()) return kEnd;
    return static_cast<unsigned char>(bytes_[at_++]);
  }

  // Puts a byte back in front of the queue: restore(b) then restore(a) has a read before b.
  // kEnd is not put back, as the end of the input stays where it is.
  // Precondition: fewer than three bytes are held.
  void restore(int byte) {
    if (byte != kEnd) restored_[restored_count_++] = byte;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::array<int, 3> restored_{};
  std::size_t restored_count_ = 0;
};

inline void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Appends the code point, or U+FFFD for 0 (what an index has none for).
inline void append_index_code_point(std::string& out, char32_t code_point) {
  if (code_point == 0) {
    append_replacement(out);
  } else {
    json::append_utf8(out, code_point);
  }
}

}  // namespace karvelo::net
