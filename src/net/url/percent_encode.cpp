// The encode sets as a table of bit masks, one bit per set, for the ASCII bytes.
#include "net/url/percent_encode.h"

#include <array>
#include <cstdint>

namespace karvelo::net {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return std::uint8_t{1} << static_cast<int>(set); }

struct SetDefinition {
  EncodeSet set;
  EncodeSet parent;  // the set this one extends (kC0Control for itself)
  std::string_view extra;
};

// In order, so that each parent is complete before a set extends it.
constexpr SetDefinition kSets[] = {
    {EncodeSet::kC0Control, EncodeSet::kC0Control, ""},
    {EncodeSet::kFragment, EncodeSet::kC0Control, " \"<>`"},
    {EncodeSet::kQuery, EncodeSet::kC0Control, " \"#<>"},
    {EncodeSet::kSpecialQuery, EncodeSet::kQuery, "'"},
    {EncodeSet::kPath, EncodeSet::kQuery, "?`{}"},
    {EncodeSet::kUserinfo, EncodeSet::kPath, "/:;=@[\\]^|"},
    {EncodeSet::kComponent, EncodeSet::kUserinfo, "$%&+,"},
    {EncodeSet::kFormUrlencoded, EncodeSet::kComponent, "!'()~"},
};

constexpr std::array<std::uint8_t, 128> make_masks() {
  std::array<std::uint8_t, 128> masks{};
  for (int byte = 0; byte < 0x20; ++byte) masks[byte] = 0xFF;
  masks[0x7F] = 0xFF;
  for (const SetDefinition& definition : kSets) {
    for (std::size_t byte = 0x20; byte < 0x7F; ++byte) {
      if (masks[byte] & bit(definition.parent)) masks[byte] |= bit(definition.set);
    }
    for (char c : definition.extra) masks[static_cast<unsigned char>(c)] |= bit(definition.set);
  }
  return masks;
}

constexpr std::array<std::uint8_t, 128> kMasks = make_masks();

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return byte >= 0x80 || (kMasks[byte] & bit(set)) != 0;
}

void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set,
                           bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (space_as_plus && byte == ' ') {
      out += '+';
    } else if (in_encode_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

}  // namespace karvelo::net
