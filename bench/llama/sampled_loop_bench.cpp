// The floor under llama_stream's generation: llama.cpp's own loop of sampling and decoding, in
// one bare process, with the very sampler chain that a generation builds and samples through
// (whose pass over the whole vocabulary's logits after every token llama-bench does not pay)
// and the context size and thread pool a generation uses. A one-token prompt, then 128 rounds of
// sample and decode, timed as llama_stream's tg figure is (its 1st to its 129th chunk). Prints one
// JSON object
// {"tg_tps": N}.
// Usage: sampled_loop_bench MODEL.gguf THREADS|default
#include <ggml-cpu.h>
#include <llama.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "llama/cpu_cores.h"
#include "llama/generation.h"
#include "llama/handles.h"
#include "llama/sampler_chain.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace llama = karvelo::llama;

constexpr int kGenerated = 128;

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
  params.n_ctx = llama::kDefaultContextSize;
  params.n_threads = threads;
  params.n_threads_batch = threads;
  const llama::ContextHandle context(llama_init_from_model(model.get(), params));
  if (!context || !pool) {
    std::fprintf(stderr, "no context\n");
    return 1;
  }
  llama_attach_threadpool(context.get(), pool.get(), nullptr);
  llama::SamplerChain chain({});

  llama_token token = llama_vocab_bos(llama_model_get_vocab(model.get()));
  if (llama_decode(context.get(), llama_batch_get_one(&token, 1)) != 0) return 1;
  const auto start = Clock::now();
  for (int i = 0; i < kGenerated; ++i) {
    token = chain.sample(context.get());
    if (llama_decode(context.get(), llama_batch_get_one(&token, 1)) != 0) return 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("{\"tg_tps\":%.2f}\n", kGenerated / seconds);
  return 0;
}
