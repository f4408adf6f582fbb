// RAII owners of the llama.cpp handles a generation holds: the model, the context, the sampler
// chain, the batch and ggml's CPU thread pool. Each frees its handle exactly once; none is
// copyable. A handle belongs to the one thread that runs its generation.
#pragma once

#include <ggml-cpu.h>
#include <llama.h>

#include <cstdint>
#include <memory>

namespace karvelo::llama {

struct ModelFree {
  void operator()(llama_model* model) const { llama_model_free(model); }
};
struct ContextFree {
  void operator()(llama_context* context) const { llama_free(context); }
};
struct SamplerFree {
  void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};

struct ThreadpoolFree {
  void operator()(ggml_threadpool* pool) const { ggml_threadpool_free(pool); }
};

using ThreadpoolHandle = std::unique_ptr<ggml_threadpool, ThreadpoolFree>;
using ModelHandle = std::unique_ptr<llama_model, ModelFree>;
using ContextHandle = std::unique_ptr<llama_context, ContextFree>;
using SamplerHandle = std::unique_ptr<llama_sampler, SamplerFree>;

// A batch of tokens for the single sequence 0, with room for `capacity` tokens.
class Batch {
 public:
  explicit Batch(std::int32_t capacity)
      : batch_(llama_batch_init(capacity, 0, 1)), capacity_(capacity) {}
  ~Batch() { llama_batch_free(batch_); }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void clear() { batch_.n_tokens = 0; }
  // Appends `token` at position `pos`, asking for its logits when `logits`; answers false,
  // adding nothing, when the batch is full.
  bool add(llama_token token, llama_pos pos, bool logits) {
    if (batch_.n_tokens >= capacity_) return false;
    const std::int32_t i = batch_.n_tokens++;
    batch_.token[i] = token;
    batch_.pos[i] = pos;
    batch_.n_seq_id[i] = 1;
    batch_.seq_id[i][0] = 0;
    batch_.logits[i] = logits ? 1 : 0;
    return true;
  }
  std::int32_t size() const { return batch_.n_tokens; }
  const llama_batch& get() const { return batch_; }

 private:
  llama_batch batch_;
  std::int32_t capacity_;
};

}  // namespace karvelo::llama
