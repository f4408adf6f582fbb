// The byte-string to rank map; see rank_table.h. Open addressing with linear probing over a
// table at most half full. Read-only after construction, safe from any thread.
#include "tokenizer/rank_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "tokenizer/tokenizer_error.h"

namespace karvelo::tokenizer {
namespace {

// Each step can be undone (the multiplier is odd), so two different values never mix to the same
// one. The last shift brings high bits down to the low ones, which the mask keeps.
std::uint64_t mix(std::uint64_t value) {
  value ^= value >> 32;
  value *= 0xD6E8FEB86659FD93ULL;
  value ^= value >> 32;
  return value;
}

// The first (up to) eight bytes as one zero-padded number.
std::uint64_t head_of(std::string_view bytes) {
  std::uint64_t head = 0;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(&head, bytes.data(), bytes.size() < 8 ? bytes.size() : 8);
  return head;
}

std::uint64_t hash_bytes(std::string_view bytes, std::uint64_t head) {
  // The length goes in because zero-padding gives "a" and "a\0" the same head.
  std::uint64_t hash = mix(head ^ (0x9E3779B97F4A7C15ULL * bytes.size()));
  for (std::size_t offset = 8; offset < bytes.size(); offset += 8) {
    hash = mix(hash ^ head_of(bytes.substr(offset)));
  }
  return hash;
}

// A place has 24 bits for the offset and 8 for the length, which the one length byte cannot
// exceed.
constexpr std::size_t kMaxDataSize = std::size_t{1} << 24;  // offsets fit in Slot::place

}  // namespace

RankTable::RankTable(std::string_view token_bytes, std::span<const p50k::RankRun> runs)
    : data_(token_bytes.data()) {
  if (token_bytes.size() >= kMaxDataSize) {
    throw TokenizerError("the compiled-in token data is too large to index");
  }
  std::size_t count = 0;
  for (const p50k::RankRun& run : runs) count += run.count;
  // A power of two lets `mask_` stand in for a modulo, and the free slots left over end every
  // probe: 3 tokens give bit_ceil(7) = 8 slots and mask 7.
  slots_.assign(std::bit_ceil(count * 2 + 1), Slot{0, kNoRank, 0});
  mask_ = slots_.size() - 1;
  byte_ranks_.fill(kNoRank);

  std::string_view rest = token_bytes;
  for (const p50k::RankRun& run : runs) {
    for (std::uint32_t rank = run.first; rank - run.first < run.count; ++rank) {
      const std::size_t length = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]);
      // Length 0 covers both exhausted data and an empty token; testing it first keeps
      // `rest.size() - 1` from wrapping.
      if (length == 0 || rest.size() - 1 < length) {
        throw TokenizerError("the compiled-in token data ends inside token " +
                             std::to_string(rank));
      }
      const std::string_view token = rest.substr(1, length);
      insert(token, rank);
      if (length == 1) byte_ranks_[static_cast<unsigned char>(token[0])] = rank;
      max_token_length_ = std::max(max_token_length_, length);
      rank_limit_ = std::max<std::size_t>(rank_limit_, rank + std::size_t{1});
      rest.remove_prefix(1 + length);
    }
  }
  if (!rest.empty()) {
    throw TokenizerError("the compiled-in token data holds more tokens than its ranks");
  }
  for (std::size_t byte = 0; byte < byte_ranks_.size(); ++byte) {
    if (byte_ranks_[byte] == kNoRank) {
      throw TokenizerError("the compiled-in token data has no token for the byte " +
                           std::to_string(byte));
    }
  }
}

void RankTable::insert(std::string_view token, std::uint32_t rank) {
  const std::uint64_t head = head_of(token);
  std::size_t index = hash_bytes(token, head) & mask_;
  while (slots_[index].rank != kNoRank) index = (index + 1) & mask_;
  const auto offset = static_cast<std::uint32_t>(token.data() - data_);
  // The offset is that of the text, past its length byte: offset 5 and length 3 pack to 1283.
  slots_[index] = Slot{head, rank, offset << 8 | static_cast<std::uint32_t>(token.size())};
}

std::uint32_t RankTable::find(std::string_view bytes) const {
  if (bytes.size() > max_token_length_) return kNoRank;
  const std::uint64_t head = head_of(bytes);
  // Probes in the same order as insert; since nothing is ever removed, a free slot proves the
  // token absent.
  for (std::size_t index = hash_bytes(bytes, head) & mask_;; index = (index + 1) & mask_) {
    const Slot& slot = slots_[index];
    if (slot.rank == kNoRank) return kNoRank;
    if (slot.head != head || (slot.place & 0xFF) != bytes.size()) continue;
    // Equal heads and lengths already settle the first eight bytes, so an 11-byte token compares
    // only its last three.
    if (bytes.size() <= 8 ||
        std::memcmp(data_ + (slot.place >> 8) + 8, bytes.data() + 8, bytes.size() - 8) == 0) {
      return slot.rank;
    }
  }
}

}  // namespace karvelo::tokenizer
