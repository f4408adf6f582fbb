// The EUC-JP decoder: ASCII, half-width katakana after 0x8E, two-byte sequences from the
// JIS X 0208 index and, after 0x8F, from the JIS X 0212 index.
#include "net/encodings/byte_queue.h"
#include "net/encodings/cjk_decoders.h"
#include "net/encodings/encoding_indexes.h"

namespace karvelo::net {
namespace {

// Turns the bytes into UTF-8 appended to out, one byte at a time through a ByteQueue. Between
// bytes, lead holds the byte that waits for a partner and jis0212 picks the table for the pair.
// This range test guards both bytes of a lookup, so a pointer stays within 0 to 8835.
bool in_row_range(int byte) { return byte >= 0xA1 && byte <= 0xFE; }

}  // namespace

void decode_euc_jp(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() * 3 / 2);
  ByteQueue queue(bytes);
  int lead = 0;
  bool jis0212 = false;
  for (int byte = queue.read(); byte != ByteQueue::kEnd || lead != 0; byte = queue.read()) {
    if (byte == ByteQueue::kEnd) {
      lead = 0;
      append_replacement(out);
    } else if (lead == 0x8E && byte >= 0xA1 && byte <= 0xDF) {
      lead = 0;
      json::append_utf8(out, static_cast<char32_t>(0xFF61 - 0xA1 + byte));
    } else if (lead == 0x8F && in_row_range(byte)) {
      jis0212 = true;
      lead = byte;
    } else if (lead != 0) {
      char32_t code_point = 0;
      if (in_row_range(lead) && in_row_range(byte)) {
        // Rows and cells both count from 0xA1, with 94 cells to a row: B0 A1 gives 15 * 94 + 0 =
        // 1410.
        const auto pointer = static_cast<std::size_t>((lead - 0xA1) * 94 + byte - 0xA1);
        code_point = jis0212 ? kJis0212Index[pointer] : kJis0208Index[pointer];
      }
      lead = 0;
      jis0212 = false;
      // An ASCII byte that cannot end the pair is put back and read as text of its own.
      if (code_point == 0 && byte < 0x80) queue.restore(byte);
      append_index_code_point(out, code_point);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (byte == 0x8E || byte == 0x8F || in_row_range(byte)) {
      lead = byte;
    } else {
      append_replacement(out);
    }
  }
}

}  // namespace karvelo::net
