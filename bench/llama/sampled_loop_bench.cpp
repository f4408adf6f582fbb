// The floor under llama_stream's generation: llama.cpp's own loop of sampling and decoding, in
// one bare process, with the very sampler chain that a generation builds and samples through
// (whose pass over the whole vocabulary's logits after every token llama-bench does not pay),
// from the prompt and at the context size of stream_bench's generation runs (" hello", 256),
// with the thread pool a generation uses. Right after, the same context decodes random tokens
// from the same prompt, as llama-bench's tg128 does: a generation decodes the tokens it
// chooses, and on a random-weight model greedy choice runs into long repeats of one token,
// which need not decode at the speed of random ones. Both are timed over 128 tokens after the
// prompt, as llama_stream's tg figure is (its 1st to its 129th chunk). Prints one JSON object
// {"tg_tps": N, "random_tps": N}.
// Usage: sampled_loop_bench MODEL.gguf THREADS|default
#include <ggml-cpu.h>
#include <llama.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "llama/cpu_cores.h"
#include "llama/handles.h"
#include "llama/sampler_chain.h"
#include "llama/vocab_text.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace llama = karvelo::llama;

constexpr int kGenerated = 128;
constexpr uint32_t kContextSize = 256;

// Tokens per second of kGenerated decodes after `prompt`, each of the token `next` gives;
// 0 when a decode fails.
double decode_rate(llama_context* context, std::vector<llama_token> prompt,
                   const std::function<llama_token()>& next) {
  llama_memory_clear(llama_get_memory(context), true);
  if (llama_decode(context,
                   llama_batch_get_one(prompt.data(), static_cast<int32_t>(prompt.size()))) != 0) {
    return 0;
  }
  llama_synchronize(context);
  const auto start = Clock::now();
  for (int i = 0; i < kGenerated; ++i) {
    llama_token token = next();
    if (llama_decode(context, llama_batch_get_one(&token, 1)) != 0) return 0;
    llama_synchronize(context);
  }
  return kGenerated / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sampled_loop_bench MODEL.gguf THREADS|default\n");
    return 2;
  }
  const int threads =
      std::string(argv[2]) == "default" ? llama::default_thread_count() : std::stoi(argv[2]);
  llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  llama_backend_init();
  const llama::ModelHandle model(llama_model_load_from_file(argv[1], llama_model_default_params()));
  if (!model) {
    std::fprintf(stderr, "the model did not load\n");
    return 1;
  }
  ggml_threadpool_params pool_params = ggml_threadpool_params_default(threads);
  const llama::ThreadpoolHandle pool(ggml_threadpool_new(&pool_params));
  llama_context_params params = llama_context_default_params();
  params.n_ctx = kContextSize;
  params.n_threads = threads;
  params.n_threads_batch = threads;
  const llama::ContextHandle context(llama_init_from_model(model.get(), params));
  const llama_vocab* vocab = llama_model_get_vocab(model.get());
  const auto prompt = llama::tokenize(vocab, " hello");
  if (!context || !pool || !prompt || prompt->empty()) {
    std::fprintf(stderr, "no context\n");
    return 1;
  }
  llama_attach_threadpool(context.get(), pool.get(), nullptr);

  llama::SamplerChain chain({});
  const double sampled =
      decode_rate(context.get(), *prompt, [&] { return chain.sample(context.get()); });
  std::mt19937 draw(7);
  std::uniform_int_distribution<llama_token> any_token(0, llama_vocab_n_tokens(vocab) - 1);
  const double random = decode_rate(context.get(), *prompt, [&] { return any_token(draw); });
  std::printf("{\"tg_tps\":%.2f,\"random_tps\":%.2f}\n", sampled, random);
  return 0;
}
