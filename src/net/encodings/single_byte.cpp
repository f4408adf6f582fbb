// The Encoding Standard's single-byte encodings; see single_byte.h.
#include "net/encodings/single_byte.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "net/encodings/byte_queue.h"
#include "net/encodings/encoding_indexes.h"

namespace karvelo::net {
namespace {

// Decodes by copying ready-made UTF-8: build_table converts an index once, table_for keeps the
// result for the life of the process, and decode_single_byte looks up each byte from 0x80 up while
// ASCII passes unchanged.
constexpr Encoding kFirst = Encoding::kIbm866;
constexpr Encoding kLast = Encoding::kXMacCyrillic;
// Tables are found by their distance from kFirst, so the enumerators must match the indexes in
// number and order.
static_assert(static_cast<std::size_t>(kLast) - static_cast<std::size_t>(kFirst) + 1 ==
              kSingleByteIndexCount);

// The UTF-8 form of each byte from 0x80 up: its length (1 to 3) and bytes.
struct HighHalf {
  std::array<std::uint8_t, 128> length;
  std::array<std::array<char, 3>, 128> bytes;
};

HighHalf build_table(const std::array<char16_t, 128>& index) {
  HighHalf table{};
  for (std::size_t pointer = 0; pointer < index.size(); ++pointer) {
    std::string utf8;
    append_index_code_point(utf8, index[pointer]);
    table.length[pointer] = static_cast<std::uint8_t>(utf8.size());
    std::memcpy(table.bytes[pointer].data(), utf8.data(), utf8.size());
  }
  return table;
}

const HighHalf& table_for(Encoding encoding) {
  static std::array<std::once_flag, kSingleByteIndexCount> once;
  static std::array<HighHalf, kSingleByteIndexCount> tables;
  const std::size_t index = static_cast<std::size_t>(encoding) - static_cast<std::size_t>(kFirst);
  // Each encoding has its own flag, so building one table does not hold up another. If a build
  // throws, the next call tries again.
  std::call_once(once[index], [&] { tables[index] = build_table(kSingleByteIndexes[index]); });
  return tables[index];
}

}  // namespace

void decode_single_byte(std::string& out, std::string_view bytes, Encoding encoding) {
  const HighHalf& table = table_for(encoding);
  const std::size_t start = out.size();
  // No byte grows beyond three, so even the last one has room for the fixed three-byte copy below.
  out.resize(start + bytes.size() * 3);
  char* target = out.data() + start;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      *target++ = c;
      continue;
    }
    const std::array<char, 3>& utf8 = table.bytes[byte - 0x80];
    // Three bytes are always copied; the length says how many of them count.
    std::memcpy(target, utf8.data(), 3);
    target += table.length[byte - 0x80];
  }
  // Cuts the unused room: in windows-1252, 61 E9 reserves 6 bytes and keeps 3, 61 C3 A9.
  out.resize(static_cast<std::size_t>(target - out.data()));
}

}  // namespace karvelo::net
