// UTF-8 checking and repair; see utf8.h. Pure functions, safe from any thread.
#include "tokenizer/utf8.h"

#include <cstdint>
#include <cstring>

namespace karvelo::tokenizer {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Sequence {
  std::size_t length;  // of the character, or of the maximal ill-formed subpart
  bool valid;
};

// Reads the sequence that starts at bytes[0] (bytes is not empty), with the ranges of the
// Unicode table of well-formed byte sequences.
Sequence next_sequence(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, true};
  std::size_t trailing = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= trailing; ++i) {
    if (i == bytes.size()) return {i, false};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < low || byte > high) return {i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {trailing + 1, true};
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::uint64_t block;
    if (bytes.size() - pos >= sizeof block) {
      std::memcpy(&block, bytes.data() + pos, sizeof block);
      if ((block & kHighBits) == 0) {
        pos += sizeof block;
        continue;
      }
    }
    const Sequence sequence = next_sequence(bytes.substr(pos));
    if (!sequence.valid) return pos;
    pos += sequence.length;
  }
  return pos;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string repaired;
  repaired.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = valid_utf8_prefix(bytes);
    repaired.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    repaired.append(kReplacement);
    bytes.remove_prefix(next_sequence(bytes).length);
  }
  return repaired;
}

}  // namespace karvelo::tokenizer
