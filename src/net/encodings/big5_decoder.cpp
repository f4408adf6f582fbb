// The Big5 decoder: ASCII and two-byte sequences from the Big5 index (Big5 with the HKSCS
// extensions), four of which stand for a letter with a combining mark.
#include <algorithm>
#include <iterator>

#include "net/encodings/byte_queue.h"
#include "net/encodings/cjk_decoders.h"
#include "net/encodings/encoding_indexes.h"

namespace karvelo::net {
namespace {

// The pointers that decode to two code points, and those code points.
struct PairPointer {
  int pointer;
  std::string_view text;
};
constexpr PairPointer kPairPointers[] = {
    {1133, "\xC3\x8A\xCC\x84"},  // U+00CA U+0304
    {1135, "\xC3\x8A\xCC\x8C"},  // U+00CA U+030C
    {1164, "\xC3\xAA\xCC\x84"},  // U+00EA U+0304
    {1166, "\xC3\xAA\xCC\x8C"},  // U+00EA U+030C
};

}  // namespace

void decode_big5(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() * 3 / 2);
  ByteQueue queue(bytes);
  int lead = 0;
  for (int byte = queue.read(); byte != ByteQueue::kEnd || lead != 0; byte = queue.read()) {
    if (byte == ByteQueue::kEnd) {
      lead = 0;
      append_replacement(out);
    } else if (lead != 0) {
      int pointer = -1;
      if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE)) {
        pointer = (lead - 0x81) * 157 + byte - (byte < 0x7F ? 0x40 : 0x62);
      }
      lead = 0;
      const auto pair = std::find_if(std::begin(kPairPointers), std::end(kPairPointers),
                                     [&](const PairPointer& p) { return p.pointer == pointer; });
      if (pair != std::end(kPairPointers)) {
        out += pair->text;
        continue;
      }
      const char32_t code_point = pointer < 0 ? 0 : kBig5Index[static_cast<std::size_t>(pointer)];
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
