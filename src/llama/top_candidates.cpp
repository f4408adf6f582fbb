// The top-k cut from the logits; see top_candidates.h.
#include "llama/top_candidates.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace karvelo::llama {
namespace {

// Four floats or four ints in one vector register, through GCC's vector extensions.
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
constexpr std::size_t kWidth = sizeof(Floats) / sizeof(float);
// The logits are read a block at a time: only a block whose highest score could enter the
// candidates is read one by one.
constexpr std::size_t kBlock = 16 * kWidth;

struct BlockSummary {
  float top;
  bool has_nan;
};

BlockSummary summarize(const float* block) {
  Floats top[2];
  Floats value;
  Ints nan = {};
  std::memcpy(&top[0], block, sizeof(Floats));
  std::memcpy(&top[1], block + kWidth, sizeof(Floats));
  for (std::size_t i = 0; i < kBlock; i += 2 * kWidth) {
    for (std::size_t half = 0; half < 2; ++half) {
      std::memcpy(&value, block + i + half * kWidth, sizeof value);
      top[half] = value > top[half] ? value : top[half];
      nan |= value != value;
    }
  }
  const Floats both = top[0] > top[1] ? top[0] : top[1];
  BlockSummary summary{both[0], false};
  for (std::size_t lane = 0; lane < kWidth; ++lane) {
    summary.top = std::max(summary.top, both[lane]);
    summary.has_nan = summary.has_nan || nan[lane] != 0;
  }
  return summary;
}

// The highest `size` scores offered so far, highest first.
class Highest {
 public:
  Highest(std::vector<llama_token_data>& kept, std::size_t size) : kept_(kept), size_(size) {
    kept_.clear();
    kept_.reserve(size + 1);
  }

  // Whether a score of `logit` would be kept.
  bool takes(float logit) const { return kept_.size() < size_ || logit > kept_.back().logit; }

  void offer(llama_token id, float logit) {
    if (!takes(logit)) return;
    if (kept_.size() == size_) kept_.pop_back();
    const auto at = std::upper_bound(
        kept_.begin(), kept_.end(), logit,
        [](float score, const llama_token_data& kept) { return score > kept.logit; });
    kept_.insert(at, llama_token_data{id, logit, 0.0f});
  }

  // No two of the kept scores are equal.
  bool all_distinct() const {
    return std::adjacent_find(kept_.begin(), kept_.end(),
                              [](const llama_token_data& a, const llama_token_data& b) {
                                return !(a.logit > b.logit);
                              }) == kept_.end();
  }

 private:
  std::vector<llama_token_data>& kept_;
  const std::size_t size_;
};

}  // namespace

bool top_candidates(std::span<const float> logits, int32_t k, std::vector<llama_token_data>& out) {
  if (k < 1 || k > kMaxTopCandidates || static_cast<std::size_t>(k) >= logits.size()) {
    return false;
  }
  // One more than k, to see that the k-th score is above every score left out.
  Highest highest(out, static_cast<std::size_t>(k) + 1);
  const std::size_t n = logits.size();
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    const BlockSummary block = summarize(logits.data() + i);
    if (block.has_nan) return false;
    if (!highest.takes(block.top)) continue;
    for (std::size_t j = i; j < i + kBlock; ++j) {
      highest.offer(static_cast<llama_token>(j), logits[j]);
    }
  }
  for (; i < n; ++i) {
    if (logits[i] != logits[i]) return false;
    highest.offer(static_cast<llama_token>(i), logits[i]);
  }
  if (!highest.all_distinct()) return false;
  out.resize(static_cast<std::size_t>(k));
  return true;
}

}  // namespace karvelo::llama
