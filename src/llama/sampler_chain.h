// The sampler chain of a generation, from the arguments' "seed", "top_k", "top_p" and
// "temperature" or their defaults: top-k, top-p, distribution, temperature and greedy, in that
// order. Greedy is last and decides, so the token chosen is the highest-scoring candidate that
// top-k and top-p leave, whatever the seed and the temperature; the distribution draw, whose
// pass over the candidates changes only their probabilities and its own random state, comes
// after the cuts, so it passes over the few candidates they leave and not the vocabulary. Top-p
// cuts only behind a top-k that cuts: without one, the candidate it always keeps, the first of
// its sort, is the highest-scoring of all, and greedy picks that one without the sort (where
// several share the highest score, greedy takes the first of them by id and the sort whichever
// it put first; either is a highest-scoring candidate).
#pragma once

#include "llama/handles.h"
#include "models/model_args.h"

namespace karvelo::llama {

// Throws Failure when llama.cpp cannot make the chain.
SamplerHandle sampler_chain(const models::ModelArgs& args);

}  // namespace karvelo::llama
