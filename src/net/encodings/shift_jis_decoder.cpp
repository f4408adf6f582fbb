// The Shift_JIS decoder: ASCII and 0x80 as themselves, half-width katakana, two-byte
// sequences from the JIS X 0208 index, and the user-defined area as private-use code points.
#include "net/encodings/byte_queue.h"
#include "net/encodings/cjk_decoders.h"
#include "net/encodings/encoding_indexes.h"

namespace karvelo::net {

// Keeps a lead byte until the next byte turns it into a pointer, which leads to a private-use code
// point or to the table. A pointer of -1 stands for a byte that cannot be a trail, since 0 is a
// valid pointer.
void decode_shift_jis(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() * 3 / 2);
  ByteQueue queue(bytes);
  int lead = 0;
  for (int byte = queue.read(); byte != ByteQueue::kEnd || lead != 0; byte = queue.read()) {
    if (byte == ByteQueue::kEnd) {
      lead = 0;
      append_replacement(out);
    } else if (lead != 0) {
      int pointer = -1;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC)) {
        // Each lead has 188 trails. The leads skip the katakana bytes, so 9F is row 30 and E0 row
        // 31; 88 9F gives 7 * 188 + 94 = 1410.
        pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + byte - (byte < 0x7F ? 0x40 : 0x41);
      }
      lead = 0;
      // 8836 is 47 * 188, so F0 40 gives U+E000, and F9 FC, at 10715, gives U+E757.
      if (pointer >= 8836 && pointer <= 10715) {
        json::append_utf8(out, static_cast<char32_t>(0xE000 - 8836 + pointer));
        continue;
      }
      const char32_t code_point =
          pointer < 0 ? 0 : kJis0208Index[static_cast<std::size_t>(pointer)];
      if (code_point == 0 && byte < 0x80) queue.restore(byte);
      append_index_code_point(out, code_point);
    } else if (byte <= 0x80) {
      // 0x80 takes two bytes in UTF-8, so it cannot be appended as it is.
      json::append_utf8(out, static_cast<char32_t>(byte));
    } else if (byte >= 0xA1 && byte <= 0xDF) {
      json::append_utf8(out, static_cast<char32_t>(0xFF61 - 0xA1 + byte));
    } else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
      lead = byte;
    } else {
      append_replacement(out);
    }
  }
}

}  // namespace karvelo::net
