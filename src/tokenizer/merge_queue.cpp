// The bucketed queue of merge candidates; see merge_queue.h. Not shared between threads.
#include "tokenizer/merge_queue.h"

#include <algorithm>
#include <bit>

namespace karvelo::tokenizer {

// Keeps merge candidates in one linked list per rank, with two bitmap levels above the lists to
// find the lowest occupied rank quickly. push adds a position and marks its rank in both levels;
// pop_lowest empties the whole lowest bucket and hands its entries to a free list that later
// pushes draw on. Ranks must be below rank_limit_, since they index the tables unchecked.
void MergeQueue::push(std::uint32_t rank, std::uint32_t position) {
  if (heads_.empty()) {
    heads_.assign(rank_limit_, kNone);
    used_.assign((rank_limit_ + 63) / 64, 0);
    used_words_.assign((used_.size() + 63) / 64, 0);
  }
  std::uint32_t entry = free_;
  if (entry == kNone) {
    entry = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back({});
  } else {
    free_ = entries_[entry].next;
  }
  entries_[entry] = Entry{position, heads_[rank]};
  heads_[rank] = entry;
  used_[rank / 64] |= std::uint64_t{1} << (rank % 64);
  // Rank 5000 sets bit 8 of used_[78], and bit 14 of used_words_[1] marks that word as occupied.
  used_words_[rank / 4096] |= std::uint64_t{1} << (rank / 64 % 64);
  lowest_pushed_ = std::min(lowest_pushed_, rank);
}

bool MergeQueue::pop_lowest(std::uint32_t& rank, std::vector<std::uint32_t>& positions) {
  // Starts afresh at each pop, so it tracks only ranks pushed while the returned batch is being
  // worked on.
  lowest_pushed_ = kNone;
  const auto top = std::find_if(used_words_.begin(), used_words_.end(),
                                [](std::uint64_t bits) { return bits != 0; });
  if (top == used_words_.end()) return false;
  const std::size_t word = static_cast<std::size_t>(top - used_words_.begin()) * 64 +
                           static_cast<std::size_t>(std::countr_zero(*top));
  rank = static_cast<std::uint32_t>(word * 64 +
                                    static_cast<std::size_t>(std::countr_zero(used_[word])));

  used_[word] &= used_[word] - 1;
  // The upper bit may go only once its word is empty; otherwise the other ranks in that word would
  // be lost to the search.
  if (used_[word] == 0) *top &= *top - 1;
  positions.clear();
  std::uint32_t entry = heads_[rank];
  heads_[rank] = kNone;
  while (entry != kNone) {
    positions.push_back(entries_[entry].position);
    // Read before the free list overwrites the link.
    const std::uint32_t next = entries_[entry].next;
    entries_[entry].next = free_;
    free_ = entry;
    entry = next;
  }
  // Pushed newest first, and mostly in text order, so reversed they are usually sorted.
  std::reverse(positions.begin(), positions.end());
  // Ascending positions let the merger join the leftmost pair of a rank first.
  if (!std::is_sorted(positions.begin(), positions.end()))
    std::sort(positions.begin(), positions.end());
  return true;
}

}  // namespace karvelo::tokenizer
