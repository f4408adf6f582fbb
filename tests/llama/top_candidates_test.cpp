// The top-k cut read from the logits against llama.cpp's own top-k sampler over an array of
// every logit (as llama_sampler_sample builds it): wherever the cut answers, it is that
// sampler's array exactly; wherever ties or a NaN leave the library's sort to decide, it
// declines.
#include "llama/top_candidates.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "llama/handles.h"

namespace karvelo::llama {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// llama.cpp's top-k over the whole array.
std::vector<llama_token_data> library_cut(const std::vector<float>& logits, int32_t k) {
  std::vector<llama_token_data> all;
  for (std::size_t id = 0; id < logits.size(); ++id) {
    all.push_back({static_cast<llama_token>(id), logits[id], 0.0f});
  }
  llama_token_data_array array{all.data(), all.size(), -1, false};
  const SamplerHandle top_k(llama_sampler_init_top_k(k));
  llama_sampler_apply(top_k.get(), &array);
  return {array.data, array.data + array.size};
}

void expect_library_cut(const std::vector<float>& logits, int32_t k,
                        const std::vector<llama_token_data>& cut) {
  const auto expected = library_cut(logits, k);
  ASSERT_EQ(cut.size(), expected.size());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    EXPECT_EQ(cut[i].id, expected[i].id) << "at " << i;
    EXPECT_EQ(cut[i].logit, expected[i].logit) << "at " << i;
    EXPECT_EQ(cut[i].p, 0.0f) << "at " << i;
  }
}

std::vector<float> random_logits(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> score(0.0f, 3.0f);
  std::vector<float> logits(size);
  for (float& logit : logits) logit = score(random);
  return logits;
}

TEST(TopCandidates, DistinctScoresGiveTheLibrarysCutForEveryKAndLength) {
  // Lengths around the block of 64 the scan reads at a time, and a real vocabulary's.
  for (const std::size_t size : {129u, 1000u, 1024u, 1025u, 1087u, 151936u}) {
    for (const int32_t k : {1, 2, 40, 127, 128}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", k " + std::to_string(k));
      const auto logits = random_logits(size, static_cast<uint32_t>(size + k));
      std::vector<llama_token_data> cut;
      ASSERT_TRUE(top_candidates(logits, k, cut));
      expect_library_cut(logits, k, cut);
    }
  }
}

TEST(TopCandidates, DeclinesWhereTheLibrarysSortDecides) {
  struct Case {
    const char* name;
    int32_t k;
    std::vector<std::pair<std::size_t, float>> set;  // (id, logit) over random scores
    bool answers;
  };
  const std::vector<Case> cases = {
      {"the two highest equal", 1, {{10, 50.0f}, {900, 50.0f}}, false},
      {"two of the k highest equal", 3, {{10, 50.0f}, {20, 40.0f}, {900, 40.0f}}, false},
      {"the k-th equal to the next", 2, {{10, 50.0f}, {20, 40.0f}, {900, 40.0f}}, false},
      {"equal scores below the k + 1 highest",
       1,
       {{10, 50.0f}, {20, 40.0f}, {30, 30.0f}, {900, 30.0f}},
       true},
      {"a NaN in the first block", 1, {{3, kNan}}, false},
      {"a NaN in the last, partial block", 1, {{1030, kNan}}, false},
      {"an infinite highest score", 1, {{500, kInf}}, true},
      {"two infinite highest scores", 1, {{500, kInf}, {7, kInf}}, false},
      {"k of 0 (keeps all)", 0, {}, false},
      {"k of -1 (keeps all)", -1, {}, false},
      {"k above the largest read", kMaxTopCandidates + 1, {}, false},
      {"k of the whole vocabulary", 1031, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto logits = random_logits(1031, 5);
    for (const auto& [id, logit] : c.set) logits[id] = logit;
    std::vector<llama_token_data> cut;
    ASSERT_EQ(top_candidates(logits, c.k, cut), c.answers);
    if (c.answers) expect_library_cut(logits, c.k, cut);
  }
}

TEST(TopCandidates, ScoresWithManyTiesGiveTheLibrarysCutOrDecline) {
  // Scores on a coarse grid tie often, at the top and at the k-th place alike.
  int answered = 0;
  int declined = 0;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(0, 3000);
    std::vector<float> logits(4000);
    for (float& logit : logits) logit = static_cast<float>(level(random)) / 100.0f;
    const int32_t k = 1 + static_cast<int32_t>(seed % 8);
    std::vector<llama_token_data> cut;
    if (!top_candidates(logits, k, cut)) {
      ++declined;
      continue;
    }
    ++answered;
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_library_cut(logits, k, cut);
  }
  EXPECT_GT(answered, 20);
  EXPECT_GT(declined, 20);
}

}  // namespace
}  // namespace karvelo::llama
