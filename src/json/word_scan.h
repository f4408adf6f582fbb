// Word-at-a-time scanning for the long plain runs of big texts (a chat's message list is
// megabytes of ordinary characters): eight bytes are tested at once, and the byte loops of the
// callers take over at the first word that holds a byte they must look at.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace karvelo::json::word_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Nonzero when some byte of the word is below `n` (n at most 0x80).
constexpr std::uint64_t any_below(std::uint64_t word, std::uint8_t n) {
  return (word - kOnes * n) & ~word & kHighs;
}

// Nonzero when some byte of the word equals `b`.
constexpr std::uint64_t any_equal(std::uint64_t word, std::uint8_t b) {
  return any_below(word ^ (kOnes * b), 1);
}

constexpr std::uint64_t any_non_ascii(std::uint64_t word) { return word & kHighs; }

// Nonzero when the word holds a byte a JSON string cannot carry as it is: a control
// character, a quote or a backslash.
constexpr std::uint64_t any_json_special(std::uint64_t word) {
  return any_below(word, 0x20) | any_equal(word, '"') | any_equal(word, '\\');
}

// The index of the first word at or after `from` for which `stops` is nonzero, or of the last
// bytes that do not fill a word.
template <typename Stops>
std::size_t skip_words(std::string_view bytes, std::size_t from, Stops stops) {
  while (from + sizeof(std::uint64_t) <= bytes.size()) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + from, sizeof word);
    if (stops(word)) break;
    from += sizeof word;
  }
  return from;
}

// Sixteen bytes at a time, through the compiler's vector types (SSE2 on x86-64, NEON on
// arm64, plain code elsewhere), for the scans that run over megabytes.
using Block = unsigned char __attribute__((vector_size(16)));

// Whether any byte of a comparison's result is set.
inline bool any(Block mask) {
  std::uint64_t halves[2];
  std::memcpy(halves, &mask, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Set bytes where the block holds a byte a JSON string cannot carry as it is, or a non-ASCII
// byte.
inline Block json_special_or_non_ascii(Block b) {
  return reinterpret_cast<Block>((b < 0x20) | (b == '"') | (b == '\\') | (b >= 0x80));
}

// The index of the first block at or after `from` for which `stops` sets a byte, or of the
// last bytes that do not fill a block.
template <typename Stops>
std::size_t skip_blocks(std::string_view bytes, std::size_t from, Stops stops) {
  while (from + sizeof(Block) <= bytes.size()) {
    Block block;
    std::memcpy(&block, bytes.data() + from, sizeof block);
    if (any(stops(block))) break;
    from += sizeof block;
  }
  return from;
}

// The index of the first block or word at or after `from` that holds a byte a JSON string scan
// must look at (see json_special_or_non_ascii), or of the last bytes that fill no word.
inline std::size_t skip_plain_string_bytes(std::string_view bytes, std::size_t from) {
  from = skip_blocks(bytes, from, json_special_or_non_ascii);
  return skip_words(
      bytes, from, [](std::uint64_t word) { return any_json_special(word) | any_non_ascii(word); });
}

}  // namespace karvelo::json::word_scan
