// The sampler chain; see sampler_chain.h.
#include "llama/sampler_chain.h"

#include <span>

#include "llama/failure.h"
#include "llama/top_candidates.h"

namespace karvelo::llama {
namespace {

// Picks the next token from a context's last logits. The constructor fixes top_k_ and builds the
// chain around it; sample() then tries to make that same top-k cut itself, into the candidates_
// buffer kept between calls, and applies the chain to what is left, or hands the whole step to
// llama_sampler_sample.
constexpr uint32_t kDefaultSeed = 1234;
constexpr int32_t kDefaultTopK = 1;
constexpr float kDefaultTopP = 1.0f;
constexpr float kDefaultTemperature = 0.5f;

}  // namespace

SamplerChain::SamplerChain(const models::ModelArgs& args)
    : top_k_(args.top_k.value_or(kDefaultTopK)) {
  llama_sampler_chain_params params = llama_sampler_chain_default_params();
  params.no_perf = false;
  chain_.reset(llama_sampler_chain_init(params));
  if (!chain_) throw Failure("unable to create the sampler chain");
  // llama.cpp's top-k keeps every candidate for a k of 0 or less.
  const float top_p = top_k_ > 0 ? args.top_p.value_or(kDefaultTopP) : 1.0f;
  // The chain owns each sampler added to it, so freeing chain_ frees them too.
  llama_sampler_chain_add(chain_.get(), llama_sampler_init_top_k(top_k_));
  llama_sampler_chain_add(chain_.get(), llama_sampler_init_top_p(top_p, 1));
  llama_sampler_chain_add(chain_.get(), llama_sampler_init_dist(args.seed.value_or(kDefaultSeed)));
  llama_sampler_chain_add(chain_.get(),
                          llama_sampler_init_temp(args.temperature.value_or(kDefaultTemperature)));
  llama_sampler_chain_add(chain_.get(), llama_sampler_init_greedy());
}

llama_token SamplerChain::sample(llama_context* context) {
  const float* logits = llama_get_logits_ith(context, -1);
  const int32_t n_vocab = llama_vocab_n_tokens(llama_model_get_vocab(llama_get_model(context)));
  if (logits == nullptr || n_vocab <= 0 ||
      !top_candidates(std::span(logits, static_cast<std::size_t>(n_vocab)), top_k_, candidates_)) {
    return llama_sampler_sample(chain_.get(), context, -1);
  }
  // As top-k leaves the array it sorts: its k highest, in order.
  llama_token_data_array array{candidates_.data(), candidates_.size(), -1, true};
  llama_sampler_apply(chain_.get(), &array);
  // selected is an index into the array, not a token id, and starts at -1 for no choice.
  if (array.selected < 0 || static_cast<std::size_t>(array.selected) >= array.size) {
    throw Failure("the sampler chain chose no token");
  }
  const llama_token token = array.data[array.selected].id;
  // llama_sampler_apply does not accept the token, while llama_sampler_sample above does, so only
  // this path has to.
  llama_sampler_accept(chain_.get(), token);
  return token;
}

}  // namespace karvelo::llama
