// Byte-pair merging of one pre-tokenised piece into p50k_base tokens. A BytePairMerger keeps
// scratch buffers between pieces; it belongs to one thread at a time (the encoder makes one
// per call), while the RankTable it reads may be shared.
//
// The merge order is the one of tiktoken: repeatedly join the adjacent pair of parts whose
// concatenation has the lowest rank, the leftmost such pair on a tie, until no adjacent pair
// forms a token. The parts sit in a linked list and the candidates in a queue bucketed by
// rank, so a merge costs O(1) and a piece stays near-linear, also a megabyte with no break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tokenizer/merge_queue.h"
#include "tokenizer/rank_table.h"

namespace karvelo::tokenizer {

class BytePairMerger {
 public:
  explicit BytePairMerger(const RankTable& ranks) : ranks_(ranks), queue_(ranks.rank_limit()) {}

  // Merges `piece` (not empty) and answers the number of tokens it becomes; append_tokens()
  // then lists them until the next merge. Throws TokenizerError for a piece of 1 GiB or more.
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
  // Positions and queue entries (at most three per byte) are 32-bit.
  static constexpr std::size_t kMaxPieceSize = std::size_t{1} << 30;

  void update_pair(std::uint32_t part);
  void join_with_next(std::uint32_t part);

  const RankTable& ranks_;
  MergeQueue queue_;
  std::string_view piece_;
  std::uint32_t whole_piece_rank_ = kNoRank;
  std::vector<Part> parts_;
  std::vector<std::uint32_t> batch_;  // positions of the rank being merged
};

}  // namespace karvelo::tokenizer
