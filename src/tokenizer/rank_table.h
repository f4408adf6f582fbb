// The map from token bytes to rank, built once over the compiled-in token data (which it
// points into, copying nothing). Read-only after construction, so safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tokenizer/p50k_data.h"

namespace karvelo::tokenizer {

inline constexpr std::uint32_t kNoRank = UINT32_MAX;

class RankTable {
 public:
  // Indexes `token_bytes` (length-prefixed tokens in the order of `runs`, see p50k_data.h),
  // which must outlive the table. Throws TokenizerError when the runs and the bytes disagree
  // or a byte value has no single-byte token.
  RankTable(std::string_view token_bytes, std::span<const p50k::RankRun> runs);

  // Answers the rank of the token spelt by `bytes`, or kNoRank when there is none.
  std::uint32_t find(std::string_view bytes) const;

  // Answers the rank of the token of one byte; every byte value has one.
  std::uint32_t byte_rank(unsigned char byte) const { return byte_ranks_[byte]; }

  // Answers one more than the highest rank.
  std::size_t rank_limit() const { return rank_limit_; }

 private:
  // The first eight bytes sit in the slot, so a short token is compared without reading the
  // data; most tokens are that short.
  struct Slot {
    std::uint64_t head;   // the first bytes, zero-padded
    std::uint32_t rank;   // kNoRank for a free slot
    std::uint32_t place;  // offset of the bytes in the data << 8 | length
  };

  void insert(std::string_view token, std::uint32_t rank);

  const char* data_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::array<std::uint32_t, 256> byte_ranks_;
  std::size_t max_token_length_ = 0;  // bytes of the longest token
  std::size_t rank_limit_ = 0;
};

}  // namespace karvelo::tokenizer
