// The CPU threads of one generation's llama.cpp context: ggml thread pools that live as long
// as the context (so a decode does not start and join threads), sized from the generation's
// share of the thread budget (the prompt takes the whole share, the generation
// generation_threads() of it), or from the arguments' "threads" and "threads_batch" when given,
// never beyond that share, and rebuilt between decodes when the share changes. Used by the one
// thread that runs the generation.
#pragma once

#include <llama.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "llama/handles.h"
#include "llama/thread_budget.h"

namespace karvelo::llama {

class ContextThreads {
 public:
  // Counts given by the arguments (already checked for range), and the generation's slot.
  ContextThreads(std::optional<int32_t> threads, std::optional<int32_t> threads_batch,
                 ThreadBudget::Slot& slot);

  ContextThreads(const ContextThreads&) = delete;
  ContextThreads& operator=(const ContextThreads&) = delete;

  // The thread counts for generation and for batches (the prompt) now, each at most the share.
  int32_t threads() const { return threads_; }
  int32_t threads_batch() const { return threads_batch_; }

  // Gives `context` pools of the current counts when they differ from the ones it has (the
  // first call always). Called before each decode; a context without a pool (ggml could not
  // create one) still gets the counts. The pools must outlive the context.
  void update(llama_context* context);
  // Frees the pools that an update replaced; called after a decode, once the context has
  // switched to the new ones.
  void release_replaced() {
    replaced_ = {};
    replaced_batch_ = {};
  }

 private:
  // The counts for generation and for batches that the arguments and the share give now.
  std::pair<int32_t, int32_t> wanted();

  const std::optional<int32_t> fixed_threads_;
  const std::optional<int32_t> fixed_threads_batch_;
  ThreadBudget::Slot& slot_;
  int32_t threads_ = 0;
  int32_t threads_batch_ = 0;
  bool attached_ = false;
  ThreadpoolHandle pool_;
  ThreadpoolHandle batch_pool_;  // null when the batches use pool_
  ThreadpoolHandle replaced_;
  ThreadpoolHandle replaced_batch_;
};

}  // namespace karvelo::llama
