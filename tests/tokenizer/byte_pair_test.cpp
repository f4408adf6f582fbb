// Tests of the byte-pair merge order on small hand-made vocabularies, against the plain
// quadratic merge of tiktoken written out below.
#include "tokenizer/byte_pair.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/rank_table.h"

namespace karvelo::tokenizer {
namespace {

constexpr std::uint32_t kByteRankBase = 1000;  // byte b has the rank kByteRankBase + b

// A vocabulary of the 256 bytes plus `tokens`, which take the ranks 0, 1, 2, ...
class Vocabulary {
 public:
  explicit Vocabulary(const std::vector<std::string>& tokens) {
    for (const std::string& token : tokens) add(token);
    for (int byte = 0; byte < 256; ++byte) add(std::string(1, static_cast<char>(byte)));
    runs_ = {{0, static_cast<std::uint32_t>(tokens.size())}, {kByteRankBase, 256}};
    table_.emplace(bytes_, runs_);
  }
  const RankTable& table() const { return *table_; }

 private:
  void add(const std::string& token) {
    bytes_ += static_cast<char>(token.size());
    bytes_ += token;
  }
  std::string bytes_;
  std::vector<p50k::RankRun> runs_;
  std::optional<RankTable> table_;
};

// tiktoken's merge: scan every pair, join the lowest-ranked one (the leftmost on a tie).
std::vector<std::uint32_t> reference_merge(const RankTable& table, std::string_view piece) {
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i < piece.size(); ++i) parts.push_back(piece.substr(i, 1));
  while (parts.size() > 1) {
    std::size_t best = 0;
    std::uint32_t best_rank = kNoRank;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::uint32_t rank =
          table.find(std::string_view(parts[i].data(), parts[i].size() + parts[i + 1].size()));
      if (rank < best_rank) {
        best_rank = rank;
        best = i;
      }
    }
    if (best_rank == kNoRank) break;
    parts[best] = std::string_view(parts[best].data(), parts[best].size() + parts[best + 1].size());
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
  std::vector<std::uint32_t> ranks;
  for (const std::string_view part : parts) ranks.push_back(table.find(part));
  return ranks;
}

std::vector<std::uint32_t> merge(const RankTable& table, std::string_view piece) {
  BytePairMerger merger(table);
  std::vector<std::uint32_t> tokens;
  const std::size_t count = merger.merge(piece);
  merger.append_tokens(tokens);
  EXPECT_EQ(count, tokens.size());
  return tokens;
}

// Joining "ab" makes the pair "x"+"ab" of a lower rank, and joining that makes "xab"+"a" of a
// lower rank still, which takes the "a" of the second "ab" before that "ab" is joined.
TEST(BytePairMerger, JoinsAPairOfLowerRankMadeByAJoinFirst) {
  const Vocabulary vocabulary({"xaba", "xab", "ab"});
  const std::vector<std::uint32_t> expected = {0, kByteRankBase + 'b'};
  EXPECT_EQ(reference_merge(vocabulary.table(), "xabab"), expected);
  EXPECT_EQ(merge(vocabulary.table(), "xabab"), expected);
}

TEST(BytePairMerger, MergesAsTiktokenOnRandomPieces) {
  const Vocabulary vocabulary({"xaba", "ab", "xab", "aa", "ba", "aab", "bb", "xa", "aaaa", "abab",
                               "bx", "xx", "aax", "bab", "xxx"});
  std::mt19937 random(3);
  for (int i = 0; i < 2000; ++i) {
    std::string piece(1 + random() % 40, 'a');
    for (char& c : piece) c = "xab"[random() % 3];
    SCOPED_TRACE(piece);
    EXPECT_EQ(merge(vocabulary.table(), piece), reference_merge(vocabulary.table(), piece));
  }
}

TEST(BytePairMerger, GivesAWholeTokenAsOne) {
  const Vocabulary vocabulary({"ab"});
  EXPECT_EQ(merge(vocabulary.table(), "ab"), std::vector<std::uint32_t>{0});
  EXPECT_EQ(merge(vocabulary.table(), "\xff"), std::vector<std::uint32_t>{kByteRankBase + 0xff});
}

}  // namespace
}  // namespace karvelo::tokenizer
