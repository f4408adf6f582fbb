// The gb18030 decoder: ASCII, 0x80 for the euro sign, two-byte sequences from the gb18030
// index and four-byte sequences from its ranges.
#include <algorithm>

#include "net/encodings/byte_queue.h"
#include "net/encodings/cjk_decoders.h"
#include "net/encodings/encoding_indexes.h"

namespace karvelo::net {
namespace {

// The code point of a four-byte sequence's pointer, 0 for none.
char32_t ranges_code_point(std::uint32_t pointer) {
  // The gap between the two blocks and the pointers past 1237575 have no code point. The second
  // block starts at 189000, which is 90 30 81 30 and U+10000, so 1237575 is U+10FFFF.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // The search finds the first range that starts past the pointer, so the one before it holds the
  // pointer.
  const auto after = std::upper_bound(
      kGb18030Ranges.begin(), kGb18030Ranges.end(), pointer,
      [](std::uint32_t value, const Gb18030Range& range) { return value < range.pointer; });
  const Gb18030Range& range = *(after - 1);  // the first range starts at pointer 0
  return range.code_point + (pointer - range.pointer);
}

bool is_digit(int byte) { return byte >= 0x30 && byte <= 0x39; }
bool is_lead(int byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace

void decode_gb18030(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() * 3 / 2);
  ByteQueue queue(bytes);
  // Filled in this order, with zero for a byte not read yet: a set third implies a set second, and
  // that a set first.
  int first = 0;
  int second = 0;
  int third = 0;
  for (int byte = queue.read(); byte != ByteQueue::kEnd || first != 0; byte = queue.read()) {
    if (first == 0) {  // no sequence begun: the most common case first
      if (byte < 0x80) {
        out += static_cast<char>(byte);
      } else if (byte == 0x80) {
        json::append_utf8(out, 0x20AC);
      } else if (is_lead(byte)) {
        first = byte;
      } else {
        append_replacement(out);
      }
    } else if (byte == ByteQueue::kEnd) {
      first = second = third = 0;
      append_replacement(out);
    } else if (third != 0) {
      if (!is_digit(byte)) {
        // Put back in reverse, so that second is read again first: 81 30 81 20 gives a
        // replacement, then the digit 0, and the second 81 begins a new sequence.
        queue.restore(byte);
        queue.restore(third);
        queue.restore(second);
        first = second = third = 0;
        append_replacement(out);
        continue;
      }
      // Digits have 10 values and leads 126, hence the weights 10, 10 * 126 = 1260 and 10 * 1260 =
      // 12600.
      const auto pointer = static_cast<std::uint32_t>(
          (first - 0x81) * 12600 + (second - 0x30) * 1260 + (third - 0x81) * 10 + (byte - 0x30));
      first = second = third = 0;
      append_index_code_point(out, ranges_code_point(pointer));
    } else if (second != 0) {
      if (is_lead(byte)) {
        third = byte;
        continue;
      }
      queue.restore(byte);
      queue.restore(second);
      first = second = 0;
      append_replacement(out);
    } else if (first != 0) {
      // Digits lie below 0x40, where two-byte trails start, so the second byte tells the two
      // lengths apart.
      if (is_digit(byte)) {
        second = byte;
        continue;
      }
      const int lead = first;
      first = 0;
      char32_t code_point = 0;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE)) {
        // 0x7F is no trail byte, so the bytes above it move down by one: 7E gives 62 and 80 gives
        // 63.
        code_point = kGb18030Index[static_cast<std::size_t>((lead - 0x81) * 190 + byte -
                                                            (byte < 0x7F ? 0x40 : 0x41))];
      }
      if (code_point == 0 && byte < 0x80) queue.restore(byte);
      append_index_code_point(out, code_point);
    }
  }
}

}  // namespace karvelo::net
