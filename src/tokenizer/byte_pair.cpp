// Byte-pair merging of one piece; see byte_pair.h. Not shared between threads.
#include "tokenizer/byte_pair.h"

#include <algorithm>
#include <functional>

#include "tokenizer/tokenizer_error.h"

namespace karvelo::tokenizer {

std::uint32_t BytePairMerger::pair_rank(std::uint32_t first, std::uint32_t end) const {
  if (end == piece_.size()) return kNoRank;
  const std::uint32_t pair_end = parts_[end].next;
  return ranks_.find(piece_.substr(first, pair_end - first));
}

void BytePairMerger::push_candidate(std::uint32_t part) {
  if (parts_[part].pair_rank == kNoRank) return;
  heap_.push_back(std::uint64_t{parts_[part].pair_rank} << 32 | part);
  std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
}

std::size_t BytePairMerger::merge(std::string_view piece) {
  piece_ = piece;
  parts_.clear();
  heap_.clear();
  whole_piece_rank_ = ranks_.find(piece);
  if (whole_piece_rank_ != kNoRank) return 1;
  if (piece.size() >= kNoPart) throw TokenizerError("a piece of 4 GiB or more cannot be encoded");

  const auto size = static_cast<std::uint32_t>(piece.size());
  parts_.resize(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    parts_[i] = Part{i + 1, i == 0 ? kNoPart : i - 1,
                     ranks_.byte_rank(static_cast<unsigned char>(piece[i])), kNoRank};
  }
  for (std::uint32_t i = 0; i + 1 < size; ++i) {
    parts_[i].pair_rank = ranks_.find(piece.substr(i, 2));
    if (parts_[i].pair_rank != kNoRank)
      heap_.push_back(std::uint64_t{parts_[i].pair_rank} << 32 | i);
  }
  std::make_heap(heap_.begin(), heap_.end(), std::greater<>());

  std::size_t count = size;
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
    const std::uint64_t candidate = heap_.back();
    heap_.pop_back();
    const auto left = static_cast<std::uint32_t>(candidate);
    const auto rank = static_cast<std::uint32_t>(candidate >> 32);
    // A pair's extent only ever grows, and one rank names one byte string, so a candidate
    // whose rank no longer matches its left part is stale.
    Part& part = parts_[left];
    if (part.pair_rank != rank) continue;

    const std::uint32_t right = part.next;
    part.next = parts_[right].next;
    part.rank = rank;
    parts_[right].pair_rank = kNoRank;
    if (part.next != size) parts_[part.next].prev = left;
    --count;

    part.pair_rank = pair_rank(left, part.next);
    push_candidate(left);
    if (part.prev != kNoPart) {
      parts_[part.prev].pair_rank = pair_rank(part.prev, left);
      push_candidate(part.prev);
    }
  }
  return count;
}

void BytePairMerger::append_tokens(std::vector<std::uint32_t>& out) const {
  if (whole_piece_rank_ != kNoRank) {
    out.push_back(whole_piece_rank_);
    return;
  }
  for (std::uint32_t i = 0; i != piece_.size(); i = parts_[i].next) out.push_back(parts_[i].rank);
}

}  // namespace karvelo::tokenizer
