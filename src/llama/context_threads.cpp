// A context's thread pools; see context_threads.h.
#include "llama/context_threads.h"

#include <ggml-cpu.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "app/logger.h"
#include "llama/cpu_cores.h"

namespace karvelo::llama {
namespace {

// A pool of `threads` threads with ggml's default polling, or null when it cannot be created.
ThreadpoolHandle new_threadpool(int32_t threads) {
  ggml_threadpool_params params = ggml_threadpool_params_default(threads);
  return ThreadpoolHandle(ggml_threadpool_new(&params));
}

}  // namespace

ContextThreads::ContextThreads(std::optional<int32_t> threads, std::optional<int32_t> threads_batch,
                               ThreadBudget::Slot& slot)
    : fixed_threads_(threads),
      fixed_threads_batch_(threads_batch ? threads_batch : threads),
      slot_(slot) {
  std::tie(threads_, threads_batch_) = wanted();
}

std::pair<int32_t, int32_t> ContextThreads::wanted() {
  // More threads than the share would contend for the cores of the others and for its own.
  const int32_t share = slot_.threads();
  return {std::min(fixed_threads_.value_or(generation_threads(share)), share),
          std::min(fixed_threads_batch_.value_or(share), share)};
}

void ContextThreads::update(llama_context* context) {
  const auto [threads, threads_batch] = wanted();
  if (attached_ && threads == threads_ && threads_batch == threads_batch_) return;

  // The context's CPU backend still points at the old pools until its next decode, which
  // pauses them; they are freed after it.
  replaced_ = std::move(pool_);
  replaced_batch_ = std::move(batch_pool_);
  pool_ = new_threadpool(threads);
  if (threads_batch != threads) batch_pool_ = new_threadpool(threads_batch);
  if (pool_ && (threads_batch == threads || batch_pool_)) {
    llama_attach_threadpool(context, pool_.get(), batch_pool_.get());
  } else {
    llama_detach_threadpool(context);  // ggml then starts threads for each decode
  }
  llama_set_n_threads(context, threads, threads_batch);
  threads_ = threads;
  threads_batch_ = threads_batch;
  attached_ = true;
  app::log(app::LogLevel::kDebug, "karvelo::llama",
           "threads = " + std::to_string(threads) +
               ", threads_batch = " + std::to_string(threads_batch));
}

}  // namespace karvelo::llama
