// The EUC-KR decoder: ASCII and two-byte sequences from the EUC-KR index (code page 949's
// unified Hangul included).
#include "net/encodings/byte_queue.h"
#include "net/encodings/cjk_decoders.h"
#include "net/encodings/encoding_indexes.h"

namespace karvelo::net {

// Holds a lead byte until its partner comes, then turns the two into one table pointer; a pair
// without a code point, or a lead at the end of the input, gives a replacement.
void decode_euc_kr(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() * 3 / 2);
  ByteQueue queue(bytes);
  int lead = 0;
  for (int byte = queue.read(); byte != ByteQueue::kEnd || lead != 0; byte = queue.read()) {
    if (byte == ByteQueue::kEnd) {
      lead = 0;
      append_replacement(out);
    } else if (lead != 0) {
      char32_t code_point = 0;
      if (byte >= 0x41 && byte <= 0xFE) {
        // Each lead has 190 places: B0 A1 gives 47 * 190 + 96 = 9026, and FE FE gives 23939, the
        // last entry.
        code_point = kEucKrIndex[static_cast<std::size_t>((lead - 0x81) * 190 + byte - 0x41)];
      }
      lead = 0;
      // So 81 0A gives a replacement and then the newline.
      if (code_point == 0 && byte < 0x80) queue.restore(byte);
      append_index_code_point(out, code_point);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (byte >= 0x81 && byte <= 0xFE) {
      lead = byte;
    } else {
      append_replacement(out);
    }
  }
}

}  // namespace karvelo::net
