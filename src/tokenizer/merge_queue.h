// The queue of merge candidates of BytePairMerger: (rank, position) pairs taken out lowest rank
// first, a whole rank at a time with its positions in ascending order. One bucket per rank,
// chained through a pool that reuses its entries, and a two-level bitmap of the buckets in use,
// so a push costs O(1) and finding the lowest rank a scan of a few words, whatever the length
// of the piece. Belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace karvelo::tokenizer {

class MergeQueue {
 public:
  // Takes ranks below `rank_limit`; the buckets are allocated by the first push.
  explicit MergeQueue(std::size_t rank_limit) : rank_limit_(rank_limit) {}

  // Queues `position` under `rank`, which is below the rank limit.
  void push(std::uint32_t rank, std::uint32_t position);

  // Makes room for `count` entries at once.
  void reserve(std::size_t count) { entries_.reserve(count); }

  // Moves every position of the lowest rank in the queue into `positions` (replacing its
  // content, in ascending order), sets `rank` and answers true; answers false when empty.
  bool pop_lowest(std::uint32_t& rank, std::vector<std::uint32_t>& positions);

  // Answers whether a rank below `rank` was pushed since the last pop_lowest.
  bool has_pushed_below(std::uint32_t rank) const { return lowest_pushed_ < rank; }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Entry {
    std::uint32_t position;
    std::uint32_t next;  // in the bucket, or in the free list
  };

  std::size_t rank_limit_;
  std::vector<std::uint32_t> heads_;  // first entry of each rank's bucket
  std::vector<Entry> entries_;
  std::uint32_t free_ = kNone;             // first reusable entry
  std::vector<std::uint64_t> used_;        // bit r: bucket r is not empty
  std::vector<std::uint64_t> used_words_;  // bit w: used_[w] is not zero
  std::uint32_t lowest_pushed_ = kNone;
};

}  // namespace karvelo::tokenizer
