// The index tables of the Encoding Standard that the legacy decoders read, compiled in as
// constant arrays: each maps a pointer to a code point, 0 where the index has none (no index
// maps a pointer to U+0000). The definitions are generated at build time from the npm package
// @kayahr/text-encoding by tools/charset/make_encoding_indexes.mjs. Constant data, safe from
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace karvelo::net {

// The bytes 0x80-0xFF of each single-byte encoding, in the order of Encoding from kIbm866 to
// kXMacCyrillic (ISO-8859-8-I holds the index of ISO-8859-8).
inline constexpr std::size_t kSingleByteIndexCount = 28;
extern const std::array<std::array<char16_t, 128>, kSingleByteIndexCount> kSingleByteIndexes;

extern const std::array<char16_t, 23940> kGb18030Index;
extern const std::array<char32_t, 19782> kBig5Index;
extern const std::array<char16_t, 11280> kJis0208Index;
extern const std::array<char16_t, 8836> kJis0212Index;
extern const std::array<char16_t, 23940> kEucKrIndex;

// The four-byte gb18030 sequences: from each pointer on, code points follow one another up to
// the next range's pointer.
struct Gb18030Range {
  std::uint32_t pointer;
  char32_t code_point;
};
extern const std::array<Gb18030Range, 207> kGb18030Ranges;

}  // namespace karvelo::net
