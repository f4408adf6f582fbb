// What the sampler chain costs a token on a real vocabulary: the generation's chain and the
// chain in its first order (distribution draw first), sampled over and over from the same
// logits of the benchmark model, for the page's defaults and the settings that cut little or
// nothing. Prints one line per setting: milliseconds a sample, first order, ours over an array
// of the whole vocabulary and ours as a generation samples, and whether all chose the same
// token.
// Usage: sampler_chain_bench MODEL.gguf
#include <llama.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "llama/first_order_chain.h"
#include "llama/handles.h"
#include "llama/sampler_chain.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace llama = karvelo::llama;

constexpr int kSamples = 30;

struct Timed {
  double ms;
  llama_token token;
};

// Milliseconds a sample by `sample` from the context's last logits, after a few to warm up.
template <typename Sample>
Timed time_samples(Sample sample) {
  llama_token token = 0;
  for (int i = 0; i < 3; ++i) token = sample();
  const auto start = Clock::now();
  for (int i = 0; i < kSamples; ++i) token = sample();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {ms / kSamples, token};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sampler_chain_bench MODEL.gguf\n");
    return 2;
  }
  llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  llama_backend_init();
  const llama::ModelHandle model(llama_model_load_from_file(argv[1], llama_model_default_params()));
  if (!model) {
    std::fprintf(stderr, "the model did not load\n");
    return 1;
  }
  llama_context_params params = llama_context_default_params();
  params.n_ctx = 512;
  const llama::ContextHandle context(llama_init_from_model(model.get(), params));
  llama_token token = llama_vocab_bos(llama_model_get_vocab(model.get()));
  if (!context || llama_decode(context.get(), llama_batch_get_one(&token, 1)) != 0) return 1;

  struct Setting {
    const char* name;
    karvelo::models::ModelArgs args;
  };
  std::vector<Setting> settings;
  const auto add = [&](const char* name, int32_t top_k, float top_p, float temperature) {
    karvelo::models::ModelArgs args;
    args.top_k = top_k;
    args.top_p = top_p;
    args.temperature = temperature;
    settings.push_back({name, args});
  };
  settings.push_back({"defaults (top-k 1)", {}});
  add("top-k 40, top-p 0.9", 40, 0.9f, 0.7f);
  add("top-k 100000, top-p 0.9", 100000, 0.9f, 0.7f);
  add("top-k 0, top-p 1", 0, 1.0f, 0.7f);
  add("top-k 0, top-p 0.9", 0, 0.9f, 0.7f);
  add("top-k -1, top-p 0.5", -1, 0.5f, 2.0f);
  std::printf(
      "vocabulary %d tokens; ms a sample: first order, ours over the whole vocabulary, ours\n",
      llama_vocab_n_tokens(llama_model_get_vocab(model.get())));
  for (const auto& setting : settings) {
    const llama::SamplerHandle first = llama::testing::first_order_chain(setting.args);
    llama::SamplerChain ours(setting.args);
    llama_context* const at = context.get();
    const Timed a = time_samples([&] { return llama_sampler_sample(first.get(), at, -1); });
    const Timed b = time_samples([&] { return llama_sampler_sample(ours.get(), at, -1); });
    const Timed c = time_samples([&] { return ours.sample(at); });
    std::printf("%-26s %7.3f %7.3f %7.3f  %s\n", setting.name, a.ms, b.ms, c.ms,
                a.token == b.token && b.token == c.token ? "same token" : "ANOTHER TOKEN");
  }
  return 0;
}
