// The sampler chain of a generation: distribution, top-k, top-p, temperature and greedy, in
// that order, from the arguments' "seed", "top_k", "top_p" and "temperature" or their
// defaults. Greedy is last and decides, so neither the seed nor the temperature changes the
// token chosen.
#pragma once

#include "llama/handles.h"
#include "models/model_args.h"

namespace karvelo::llama {

// Throws Failure when llama.cpp cannot make the chain.
SamplerHandle sampler_chain(const models::ModelArgs& args);

}  // namespace karvelo::llama
