// Byte-pair merging of one piece; see byte_pair.h. Not shared between threads.
#include "tokenizer/byte_pair.h"

#include "tokenizer/tokenizer_error.h"

namespace karvelo::tokenizer {

// Ranks the pair that `part` starts with the part after it, and queues it.
void BytePairMerger::update_pair(std::uint32_t part) {
  Part& first = parts_[part];
  first.pair_rank = kNoRank;
  if (first.next == piece_.size()) return;
  const std::uint32_t end = parts_[first.next].next;
  first.pair_rank = ranks_.find(piece_.substr(part, end - part));
  if (first.pair_rank != kNoRank) queue_.push(first.pair_rank, part);
}

void BytePairMerger::join_with_next(std::uint32_t part) {
  Part& joined = parts_[part];
  Part& absorbed = parts_[joined.next];
  joined.rank = joined.pair_rank;
  joined.next = absorbed.next;
  absorbed.pair_rank = kNoRank;
  if (joined.next != piece_.size()) parts_[joined.next].prev = part;
  update_pair(part);
  if (joined.prev != kNoPart) update_pair(joined.prev);
}

std::size_t BytePairMerger::merge(std::string_view piece) {
  piece_ = piece;
  whole_piece_rank_ = ranks_.find(piece);
  if (whole_piece_rank_ != kNoRank) return 1;
  if (piece.size() >= kMaxPieceSize) {
    throw TokenizerError("a piece of 1 GiB or more cannot be encoded");
  }

  const auto size = static_cast<std::uint32_t>(piece.size());
  parts_.resize(size);
  queue_.reserve(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    parts_[i] = Part{i + 1, i == 0 ? kNoPart : i - 1,
                     ranks_.byte_rank(static_cast<unsigned char>(piece[i])), kNoRank};
  }
  for (std::uint32_t i = 0; i + 1 < size; ++i) update_pair(i);

  std::size_t count = size;
  std::uint32_t rank = 0;
  while (queue_.pop_lowest(rank, batch_)) {
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      // A pair's extent only ever grows and one rank names one byte string, so a position
      // whose pair has another rank now is a stale candidate.
      if (parts_[batch_[i]].pair_rank != rank) continue;
      join_with_next(batch_[i]);
      --count;
      // A join never makes a pair of its own rank (the new pair is longer), but it may make
      // one of a lower rank, which must go first: the rest of this rank waits in the queue.
      if (queue_.has_pushed_below(rank)) {
        for (++i; i < batch_.size(); ++i) queue_.push(rank, batch_[i]);
      }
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
