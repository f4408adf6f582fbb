// The generation's sampler chain in its first order, distribution draw first (distribution,
// top-k, top-p, temperature, greedy), each sampler set from the arguments as the generation
// sets it: the reference that the chain's differential test and its benchmark hold the
// generation's chain to. Plain function.
#pragma once

#include <llama.h>

#include "llama/handles.h"
#include "models/model_args.h"

namespace karvelo::llama::testing {

inline SamplerHandle first_order_chain(const models::ModelArgs& args) {
  SamplerHandle chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(args.seed.value_or(1234)));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(args.top_k.value_or(1)));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(args.top_p.value_or(1.0f), 1));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(args.temperature.value_or(0.5f)));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
  return chain;
}

}  // namespace karvelo::llama::testing
