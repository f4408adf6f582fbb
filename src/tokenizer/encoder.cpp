// The p50k_base encoder; see encoder.h. Every call works on its own scratch state, so the
// shared encoder is read concurrently without a lock.
#include "tokenizer/encoder.h"

#include <string>

#include "json/utf8.h"
#include "tokenizer/byte_pair.h"
#include "tokenizer/p50k_data.h"

namespace karvelo::tokenizer {
namespace {

struct SpecialMatch {
  std::size_t position = std::string_view::npos;
  std::size_t length = 0;
  std::uint32_t rank = kNoRank;
};

// Finds the special tokens of a text from left to right; each token's next occurrence is
// remembered, so a text with many of them is still searched once per token.
class SpecialFinder {
 public:
  explicit SpecialFinder(std::string_view text) : text_(text), next_(p50k::kSpecialTokens.size()) {
    for (std::size_t i = 0; i < next_.size(); ++i)
      next_[i] = text.find(p50k::kSpecialTokens[i].text);
  }

  // Answers the first special token that starts at or after `from` (the longest one where
  // two start together), or a match at npos when none is left.
  SpecialMatch next(std::size_t from) {
    SpecialMatch best;
    for (std::size_t i = 0; i < next_.size(); ++i) {
      const std::string_view token = p50k::kSpecialTokens[i].text;
      if (next_[i] != std::string_view::npos && next_[i] < from) next_[i] = text_.find(token, from);
      if (next_[i] == std::string_view::npos) continue;
      if (next_[i] < best.position || (next_[i] == best.position && token.size() > best.length)) {
        best = SpecialMatch{next_[i], token.size(), p50k::kSpecialTokens[i].rank};
      }
    }
    return best;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> next_;
};

struct TokenCounter {
  std::size_t count = 0;
  void special(std::uint32_t) { ++count; }
  void merged(const BytePairMerger&, std::size_t tokens) { count += tokens; }
};

struct TokenCollector {
  std::vector<std::uint32_t> tokens;
  void special(std::uint32_t rank) { tokens.push_back(rank); }
  void merged(const BytePairMerger& merger, std::size_t) { merger.append_tokens(tokens); }
};

}  // namespace

Encoder::Encoder() : ranks_(p50k::kTokenBytes, p50k::kRankRuns), pre_tokenizer_(p50k::kPattern) {}

template <typename Sink>
void Encoder::encode_into(std::string_view text, Sink& sink) const {
  std::string repaired;
  if (json::find_utf8_fault(text)) {
    repaired = json::repair_utf8(text);
    text = repaired;
  }
  SpecialFinder specials(text);
  PieceCursor cursor(pre_tokenizer_);
  BytePairMerger merger(ranks_);
  std::size_t position = 0;
  while (true) {
    const SpecialMatch special = specials.next(position);
    // The text between two special tokens is pre-tokenised as a text of its own, so a
    // pattern's look-ahead never sees a special token.
    cursor.reset(text.substr(position, special.position - position));
    std::string_view piece;
    while (cursor.next(piece)) sink.merged(merger, merger.merge(piece));
    if (special.position == std::string_view::npos) return;
    sink.special(special.rank);
    position = special.position + special.length;
  }
}

std::vector<std::uint32_t> Encoder::encode(std::string_view text) const {
  TokenCollector collector;
  encode_into(text, collector);
  return std::move(collector.tokens);
}

std::size_t Encoder::count(std::string_view text) const {
  TokenCounter counter;
  encode_into(text, counter);
  return counter.count;
}

const Encoder& count_token_encoder() {
  static const Encoder encoder;
  return encoder;
}

std::size_t count_tokens(std::string_view utf8_text) {
  return count_token_encoder().count(utf8_text);
}

std::vector<std::uint32_t> encode(std::string_view utf8_text) {
  return count_token_encoder().encode(utf8_text);
}

}  // namespace karvelo::tokenizer
