// llama_stream: one chat reply generated token by token from an installed model through
// llama.cpp, each token's text sent as a "fetch-stream-chunk" event, until an end-of-generation
// token, a stop-string token, a run of one repeated token, a full context, an abort naming the
// stream, or the application's shutdown. The run loads and frees its own model, context,
// batch and sampler chain; it shares the process-wide backend and the application's thread
// budget of the generations (thread_budget.h): beyond the budget's bound a run waits in the
// budget's queue, holding no thread, before it loads anything, and the running ones divide the
// cores. A run that has its place holds a thread of its own until it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/app_handle.h"
#include "models/model_args.h"
#include "models/models_tree.h"

namespace karvelo::llama {

// A token repeated more often than this in a row ends the reply.
inline constexpr int32_t kRepeatLimit = 100;
// The context size when "ctx_size" is absent.
inline constexpr uint32_t kDefaultContextSize = 8192;

// How a run ended.
struct GenerationEnd {
  enum class How {
    kEndOfGeneration,  // an end-of-generation token was sampled
    kStopToken,        // a token of the end token or a stop string was sampled
    kRepeatLimit,      // one token came more than kRepeatLimit times in a row after itself
    kAborted,          // an abort naming the stream, or the shutdown
    kFailed,           // the failure end; `failure` says why, in words the page may show
  };
  How how = How::kFailed;
  std::string failure;
  // Generated tokens decoded into the context.
  int32_t decoded = 0;
};

// Starts one generation for the stream `id` and returns once it is queued: the record is read
// on the calling thread, then the run waits for its place. The abort listener exists from the
// start; every ending, failures included, sends exactly one final chunk after the run's
// llama.cpp resources are freed, then removes the listener, and then calls `finished` with how
// the run ended, once, on whichever thread ends it. An abort or the shutdown while the run
// waits for a place ends it at once (kAborted, nothing printed). Without "threads"
// ("threads_batch") the run uses its share of the budget, one thread per physical core when it
// runs alone; a count it is given is held to that share. A failure's text is the record's reading
// failure ("Model not found" and the others of the models tree), "unable to load model", the model
// check's refusals (model_check.h: "the model file could not be loaded: llama.cpp stopped on it: …"
// and the others), "unable to create the llama_context", the template's, "failed to tokenize the
// prompt of <n> bytes", "the prompt is too long, it has more tokens than n_len", "llama_decode()
// failed", "the reply filled the context of <n_ctx> tokens" or "failed to eval". Never throws.
void start_llama_stream(app::AppHandle& handle, const models::ModelFolders& folders, std::string id,
                        models::ModelArgs args,
                        std::function<void(GenerationEnd)> finished) noexcept;

}  // namespace karvelo::llama
