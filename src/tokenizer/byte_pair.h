// Byte-pair merging of one pre-tokenised piece into p50k_base tokens. A BytePairMerger keeps
// scratch buffers between pieces; it belongs to one thread at a time (the encoder makes one
// per call), while the RankTable it reads may be shared.
//
// The merge order is the one of tiktoken: repeatedly join the adjacent pair of parts whose
// concatenation has the lowest rank, the leftmost such pair on a tie, until no adjacent pair
// forms a token. The candidates sit in a heap and the parts in a linked list, so a piece of
// n bytes costs O(n log n), also a megabyte with no break in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tokenizer/rank_table.h"

namespace karvelo::tokenizer {

class BytePairMerger {
 public:
  explicit BytePairMerger(const RankTable& ranks) : ranks_(ranks) {}

  // Merges `piece` (not empty) and answers the number of tokens it becomes; tokens() then
  // lists them until the next merge. Throws TokenizerError for a piece of 4 GiB or more.
  std::size_t merge(std::string_view piece);

  // Appends the ranks of the last merged piece's tokens to `out`, in text order.
  void append_tokens(std::vector<std::uint32_t>& out) const;

 private:
  // One part of the piece: the bytes from its own index up to `next`.
  struct Part {
    std::uint32_t next;       // index of the following part; the piece length after the last
    std::uint32_t prev;       // index of the preceding part; kNoPart before the first
    std::uint32_t rank;       // of the part's own token
    std::uint32_t pair_rank;  // of the part joined with the next; kNoRank if none or merged away
  };
  static constexpr std::uint32_t kNoPart = UINT32_MAX;

  std::uint32_t pair_rank(std::uint32_t first, std::uint32_t end) const;
  void push_candidate(std::uint32_t part);

  const RankTable& ranks_;
  std::string_view piece_;
  std::uint32_t whole_piece_rank_ = kNoRank;
  std::vector<Part> parts_;
  std::vector<std::uint64_t> heap_;  // pair rank << 32 | index of the pair's left part
};

}  // namespace karvelo::tokenizer
