// The sampler chain of a generation, from the arguments' "seed", "top_k", "top_p" and
// "temperature" or their defaults: top-k, top-p, distribution, temperature and greedy, in that
// order. Greedy is last and decides, so the token chosen is the highest-scoring candidate that
// top-k and top-p leave, whatever the seed and the temperature; the distribution draw, whose
// pass over the candidates changes only their probabilities and its own random state, comes
// after the cuts, so it passes over the few candidates they leave and not the vocabulary. Top-p
// cuts only behind a top-k that cuts: without one, the candidate it always keeps, the first of
// its sort, is the highest-scoring of all, and greedy picks that one without the sort (where
// several share the highest score, greedy takes the first of them by id and the sort whichever
// it put first; either is a highest-scoring candidate). A chain belongs to its generation's
// thread.
#pragma once

#include <llama.h>

#include <cstdint>
#include <vector>

#include "llama/handles.h"
#include "models/model_args.h"

namespace karvelo::llama {

class SamplerChain {
 public:
  // Throws Failure when llama.cpp cannot make the chain.
  explicit SamplerChain(const models::ModelArgs& args);

  // The token for the context's last logits, accepted into the chain: what
  // llama_sampler_sample gives. Where the logits settle top-k's cut (top_candidates.h) the chain
  // starts from that cut, not from an array of the whole vocabulary that top-k sorts down to
  // it; its first sampler then keeps the array as it is. Throws Failure when the chain chooses
  // no candidate.
  llama_token sample(llama_context* context);

  llama_sampler* get() const { return chain_.get(); }

 private:
  SamplerHandle chain_;
  int32_t top_k_;
  std::vector<llama_token_data> candidates_;
};

}  // namespace karvelo::llama
