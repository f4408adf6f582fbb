// The sampler chain; see sampler_chain.h.
#include "llama/sampler_chain.h"

#include "llama/failure.h"

namespace karvelo::llama {
namespace {

constexpr uint32_t kDefaultSeed = 1234;
constexpr int32_t kDefaultTopK = 1;
constexpr float kDefaultTopP = 1.0f;
constexpr float kDefaultTemperature = 0.5f;

}  // namespace

SamplerHandle sampler_chain(const models::ModelArgs& args) {
  llama_sampler_chain_params params = llama_sampler_chain_default_params();
  params.no_perf = false;
  SamplerHandle chain(llama_sampler_chain_init(params));
  if (!chain) throw Failure("unable to create the sampler chain");
  const int32_t top_k = args.top_k.value_or(kDefaultTopK);
  // llama.cpp's top-k keeps every candidate for a k of 0 or less.
  const float top_p = top_k > 0 ? args.top_p.value_or(kDefaultTopP) : 1.0f;
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(top_k));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(top_p, 1));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(args.seed.value_or(kDefaultSeed)));
  llama_sampler_chain_add(chain.get(),
                          llama_sampler_init_temp(args.temperature.value_or(kDefaultTemperature)));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
  return chain;
}

}  // namespace karvelo::llama
