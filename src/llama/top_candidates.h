// The candidates that llama.cpp's top-k sampler keeps, read straight from the logits: the
// generation's chain then starts from these few instead of an array of the whole vocabulary
// that top-k sorts down to them. Plain function.
#pragma once

#include <llama.h>

#include <cstdint>
#include <span>
#include <vector>

namespace karvelo::llama {

// The largest k the cut is read for here; above it (and for a k of 0 or less, which keeps
// every candidate) the chain sorts the whole vocabulary itself.
inline constexpr int32_t kMaxTopCandidates = 128;

// Fills `out` with the `k` highest of `logits` as top-k leaves them: highest first, each
// {id, logit, 0}. Answers false, with `out` unspecified, wherever the scores alone do not
// settle that array, so that the caller leaves the cut to llama.cpp: two of the k + 1 highest
// scores equal (which of them the library's sort puts first, or keeps, is its own), a NaN
// among the logits, or a k outside 1..kMaxTopCandidates or not below the number of logits.
bool top_candidates(std::span<const float> logits, int32_t k, std::vector<llama_token_data>& out);

}  // namespace karvelo::llama
