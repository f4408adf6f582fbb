// One generation run over the llama.cpp C API; see generation.h.
#include "llama/generation.h"

#include <ggml.h>
#include <llama.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>

#include "app/console.h"
#include "app/lifecycle.h"
#include "app/logger.h"
#include "commands/stream.h"
#include "json/utf8.h"
#include "llama/backend.h"
#include "llama/chat_prompt.h"
#include "llama/context_threads.h"
#include "llama/failure.h"
#include "llama/handles.h"
#include "llama/model_check.h"
#include "llama/nvml_devices.h"
#include "llama/prompt_tokens.h"
#include "llama/sampler_chain.h"
#include "llama/stop_tokens.h"
#include "llama/template_test_seams.h"
#include "llama/thread_budget.h"
#include "llama/vocab_text.h"
#include "runtime/stop_relay.h"
#include "text/decimal.h"

namespace karvelo::llama {
namespace {

constexpr int kGpuLayers = 1000;
constexpr std::string_view kPromptTooLong = "the prompt is too long, it has more tokens than n_len";

// The failure of a reply that reached the end of the context: llama.cpp refuses the decode.
std::string context_full(int32_t n_ctx) {
  return "the reply filled the context of " + text::decimal(n_ctx) + " tokens";
}

std::string fixed2(double value) {
  char digits[64];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
  return end.ec == std::errc() ? std::string(digits, end.ptr) : std::string("inf");
}

// A thread count llama.cpp accepts: ggml asserts a count of at least one and at most
// GGML_MAX_N_THREADS, which would end the process.
int32_t thread_count(int32_t value) {
  if (value < 1 || value > GGML_MAX_N_THREADS) {
    throw Failure("thread count out of range: " + text::decimal(value));
  }
  return value;
}

// A thread count given by the arguments, checked.
std::optional<int32_t> given_threads(const std::optional<int32_t>& value) {
  if (value) return thread_count(*value);
  return std::nullopt;
}

llama_context_params context_params(const models::ModelArgs& args, const ContextThreads& threads) {
  llama_context_params params = llama_context_default_params();
  params.no_perf = false;  // the timings printed at the end
  params.n_ctx = args.ctx_size.value_or(kDefaultContextSize);
  params.n_threads = threads.threads();
  params.n_threads_batch = threads.threads_batch();
  return params;
}

// Decodes the prompt in slices of the context's batch size, so that a prompt of any length
// that fits the context is accepted; logits only for the last token.
void decode_prompt(llama_context* context, ContextThreads& threads,
                   const std::vector<llama_token>& prompt) {
  if (prompt.empty()) throw Failure("llama_decode() failed");
  const auto total = static_cast<int32_t>(prompt.size());
  const auto slice = std::min<int32_t>(total, static_cast<int32_t>(llama_n_batch(context)));
  Batch batch(slice);
  for (int32_t start = 0; start < total; start += slice) {
    batch.clear();
    for (int32_t pos = start; pos < std::min(total, start + slice); ++pos) {
      batch.add(prompt[pos], pos, pos == total - 1);
    }
    threads.update(context);
    if (llama_decode(context, batch.get()) != 0) throw Failure("llama_decode() failed");
    threads.release_replaced();
  }
}

void print_timings(llama_context* context, int32_t decoded, int64_t start_us) {
  const int64_t elapsed_us = ggml_time_us() - start_us;
  const auto seconds = static_cast<float>(elapsed_us / 1'000'000) +
                       static_cast<float>(elapsed_us % 1'000'000 * 1000) / 1e9f;
  const float speed = static_cast<float>(decoded) / seconds;
  app::eprint_line("decoded " + text::decimal(decoded) + " tokens in " + fixed2(seconds) +
                   " s, speed " + fixed2(speed) + " t/s\n");
  const llama_perf_context_data perf = llama_perf_context(context);
  app::print_line("load time = " + fixed2(perf.t_load_ms) + " ms");
  app::print_line("prompt eval time = " + fixed2(perf.t_p_eval_ms) + " ms / " +
                  text::decimal(perf.n_p_eval) + " tokens (" +
                  fixed2(perf.t_p_eval_ms / perf.n_p_eval) + " ms per token, " +
                  fixed2(1000.0 / perf.t_p_eval_ms * perf.n_p_eval) + " tokens per second)");
  app::print_line("eval time = " + fixed2(perf.t_eval_ms) + " ms / " + text::decimal(perf.n_eval) +
                  " runs (" + fixed2(perf.t_eval_ms / perf.n_eval) + " ms per token, " +
                  fixed2(1000.0 / perf.t_eval_ms * perf.n_eval) + " tokens per second)");
  app::print_line("");
}

// The parts of the time from the start of a run to its first chunk, logged at debug level
// when the first chunk has been sent.
class FirstChunkTimes {
 public:
  // Closes the part that ended now under `name`.
  void mark(std::string_view name) {
    if (done_) return;
    const auto now = std::chrono::steady_clock::now();
    parts_ += parts_.empty() ? ": " : ", ";
    parts_.append(name);
    parts_ += " " + fixed2(std::chrono::duration<double, std::milli>(now - last_).count()) + " ms";
    last_ = now;
  }
  void first_chunk_sent() {
    if (done_) return;
    mark("first sample");
    done_ = true;
    const auto total = std::chrono::steady_clock::now() - start_;
    app::log(app::LogLevel::kDebug, "karvelo::llama",
             "first chunk after " +
                 fixed2(std::chrono::duration<double, std::milli>(total).count()) + " ms" + parts_);
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_ = start_;
  std::string parts_;
  bool done_ = false;
};

// The model's record and file, read before the run queues: a missing record fails at once.
struct ModelRecord {
  models::Info info;
  std::string file;
};

ModelRecord read_record(const models::ModelFolders& folders, const models::ModelArgs& args) {
  auto info = models::read_model_info(folders, args.model, args.tag);
  if (!info) throw Failure(info.error().message());
  auto path = models::model_file_path(folders, args.model, args.tag);
  if (!path) throw Failure(path.error().message());
  return {std::move(info.value()), path.value().native()};
}

// The model of `file`, refused before llama.cpp sees it when its name would make llama.cpp fail
// badly, and loaded once `checks` passed it (which keeps what llama.cpp would assert on from
// it); none when `stopped` ended the check first.
ModelHandle load_model(const std::string& file, ModelChecks& checks,
                       const std::function<bool()>& stopped) {
  llama_model_params model_params = llama_model_default_params();
  if (has_nvidia_gpu()) model_params.n_gpu_layers = kGpuLayers;
  ensure_backend();
  if (file.find('\0') != std::string::npos || json::find_utf8_fault(file)) {
    throw Failure("unable to load model");
  }
  return load_checked_model(checks, file, model_params, stopped);
}

// The prompt's tokens: the messages rendered by the chat template, then tokenised, `stopped`
// polled inside both; nothing when it answered true. Throws Failure for a prompt that does not
// leave the reply a token of the context's `n_ctx`.
std::optional<std::vector<llama_token>> prompt_tokens(const ModelRecord& record,
                                                      const models::ModelArgs& args,
                                                      const llama_model* model, int32_t n_ctx,
                                                      const std::function<bool()>& stopped,
                                                      const TemplateTestSeams& seams,
                                                      FirstChunkTimes& times) {
  const std::string chat_template = choose_template(record.info, model);
  const llama_vocab* vocab = llama_model_get_vocab(model);
  const std::string eos_text = token_text(vocab, llama_vocab_eos(vocab), false).value_or("</s>");
  const std::string bos_text = token_text(vocab, llama_vocab_bos(vocab), false).value_or("<s>");
  const std::optional<PromptText> prompt = render_chat_prompt(
      args.model, chat_template, args.messages, eos_text, bos_text, stopped, seams);
  if (!prompt) return std::nullopt;
  app::print_line("eos_str: " + eos_text);
  app::print_line("prompt: " + prompt->text);
  times.mark("template");

  const PromptTokens prompt_tokenizer(vocab);
  // A prompt of more bytes than the context's tokens can stand for is refused untokenised.
  const std::optional<std::size_t> max_bytes =
      prompt_tokenizer.max_bytes(static_cast<std::size_t>(n_ctx));
  const bool too_long = max_bytes && prompt->text.size() > *max_bytes;
  PromptTokens::Result tokenized;
  if (!too_long) {
    tokenized = prompt_tokenizer.tokenize(*prompt, stopped);
    if (tokenized.stopped) return std::nullopt;
    if (!tokenized.tokens) {
      throw Failure("failed to tokenize the prompt of " + text::decimal(prompt->text.size()) +
                    " bytes");
    }
  }
  app::eprint_line("n_len = " + text::decimal(n_ctx) + ", n_ctx = " + text::decimal(n_ctx) +
                   ", k_kv_req = " + text::decimal(n_ctx));
  if (too_long || tokenized.tokens->size() >= static_cast<std::size_t>(n_ctx)) {
    app::print_line(kPromptTooLong);
    throw Failure(std::string(kPromptTooLong));
  }
  return std::move(tokenized.tokens);
}

// The reply after the decoded prompt of `n_prompt` tokens: each token sampled, sent and decoded
// in turn, until the end of generation, a stop token, the repeat limit, `stopped` or the end of
// the context (a failure).
GenerationEnd sample_reply(commands::Stream& stream, llama_context* context,
                           ContextThreads& threads, const models::ModelArgs& args,
                           const StopTokens& stop_tokens, int32_t n_prompt,
                           const std::function<bool()>& stopped, FirstChunkTimes& times) {
  const llama_vocab* vocab = llama_model_get_vocab(llama_get_model(context));
  const llama_token eos = llama_vocab_eos(vocab);
  const auto n_ctx = static_cast<int32_t>(llama_n_ctx(context));
  int32_t n_cur = n_prompt;
  GenerationEnd end;
  llama_token previous = 0;
  int32_t repeats = 0;
  const int64_t start_us = ggml_time_us();
  json::Utf8StreamDecoder decoder(json::Utf8StreamDecoder::Bom::kStrip);
  SamplerChain chain(args);
  Batch batch(1);

  end.how = GenerationEnd::How::kFailed;
  while (n_cur <= n_ctx) {
    // Sampling also accepts the token into the chain.
    const llama_token token = chain.sample(context);
    if (llama_vocab_is_eog(vocab, token)) {
      app::eprint_line("");
      end.how = GenerationEnd::How::kEndOfGeneration;
      break;
    }
    if (stop_tokens.contains(token)) {
      const auto piece = token_text(vocab, token, true);
      if (!piece) throw Failure("no text for stop token " + text::decimal(token));
      app::eprint_line("stop_token_vec.contains(&new_token_id) " + *piece + " " +
                       text::decimal(eos));
      end.how = GenerationEnd::How::kStopToken;
      break;
    }
    repeats = token == previous ? repeats + 1 : 0;
    if (repeats > kRepeatLimit) {
      app::eprint_line("same_token_count > 100");
      end.how = GenerationEnd::How::kRepeatLimit;
      break;
    }
    const auto bytes = token_bytes(vocab, token, true);
    if (!bytes) throw Failure("no bytes for token " + text::decimal(token));
    if (!stream.emit(decoder.decode(*bytes))) throw Failure("the chunk could not be emitted");
    times.first_chunk_sent();

    batch.clear();
    batch.add(token, n_cur, true);
    if (stopped()) {
      end.how = GenerationEnd::How::kAborted;
      break;
    }
    threads.update(context);
    if (llama_decode(context, batch.get()) != 0) {
      throw Failure(n_cur >= n_ctx ? context_full(n_ctx) : std::string("failed to eval"));
    }
    threads.release_replaced();
    ++n_cur;
    ++end.decoded;
    previous = token;
  }
  if (end.how == GenerationEnd::How::kFailed) throw Failure(context_full(n_ctx));
  print_timings(context, end.decoded, start_us);
  return end;
}

// Everything of the run between its place in the budget and its final chunk. Every llama.cpp
// resource is a local here, freed when this returns or throws.
GenerationEnd generate(commands::Stream& stream, const ModelRecord& record,
                       const models::ModelArgs& args, const std::stop_token& ended,
                       ThreadBudget::Slot& slot, FirstChunkTimes& times, ModelChecks& checks,
                       const TemplateTestSeams& seams) {
  // An abort or the shutdown (`ended`), polled inside the model check and the render, between
  // the pieces of tokenising and before each decode.
  const std::function<bool()> stopped = [&ended] { return ended.stop_requested(); };
  const GenerationEnd aborted{GenerationEnd::How::kAborted, {}, 0};
  // An abort or the shutdown that came as the run got its place.
  if (stopped()) return aborted;
  const ModelHandle model = load_model(record.file, checks, stopped);
  if (!model) return aborted;
  times.mark("model load");

  // The context's thread pools, declared first so that they outlive it.
  ContextThreads threads(given_threads(args.threads), given_threads(args.threads_batch), slot);
  ContextHandle context(llama_init_from_model(model.get(), context_params(args, threads)));
  if (!context) throw Failure("unable to create the llama_context");
  threads.update(context.get());
  times.mark("context");

  const auto n_ctx = static_cast<int32_t>(llama_n_ctx(context.get()));
  const std::optional<std::vector<llama_token>> prompt =
      prompt_tokens(record, args, model.get(), n_ctx, stopped, seams, times);
  if (!prompt) return aborted;
  const llama_vocab* vocab = llama_model_get_vocab(model.get());
  const std::optional<StopTokens> stop_tokens =
      StopTokens::of(vocab, llama_vocab_eos(vocab), record.info.params.stop, stopped);
  if (!stop_tokens) return aborted;
  times.mark("tokens");

  decode_prompt(context.get(), threads, *prompt);
  times.mark("prompt decode");
  return sample_reply(stream, context.get(), threads, args, *stop_tokens,
                      static_cast<int32_t>(prompt->size()), stopped, times);
}

// One request from its listener to its final chunk. While it waits for a place it is held by
// its entry in the budget's queue (no thread); once it has one, by the thread of its own that
// runs it. Whoever lets go of it last ends it: the final chunk, the listener's removal, and
// then `finished` with how it ended.
class Run : public std::enable_shared_from_this<Run> {
 public:
  Run(app::AppHandle& handle, models::ModelArgs run_args,
      std::function<void(GenerationEnd)> finished)
      : args(std::move(run_args)), handle_(handle), finished_(std::move(finished)) {}
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Queues the run in `budget`; it gets a thread of its own once it has a place. An abort or
  // the shutdown while it waits takes it out of the queue and ends it on the task pool.
  void queue(std::shared_ptr<ThreadBudget> budget);

  const models::ModelArgs args;
  std::stop_token shutdown;
  std::optional<commands::Stream> stream;
  ModelRecord record;
  FirstChunkTimes times;
  // How the run ended; a run taken out of the queue, or never given its thread at the
  // shutdown, ends as aborted.
  GenerationEnd end{GenerationEnd::How::kAborted, {}, 0};

 private:
  // The run on its own thread, with its place in the budget.
  void run() noexcept;

  app::AppHandle& handle_;
  std::function<void(GenerationEnd)> finished_;
  std::shared_ptr<ThreadBudget> budget_;      // outlives the slot and the queue's entry
  std::unique_ptr<ThreadBudget::Slot> slot_;  // from the start until run() takes it
  std::optional<runtime::StopRelay> ended_;   // the stream's abort or the shutdown, once queued
  std::optional<std::stop_callback<std::function<void()>>> on_end_;
};

Run::~Run() {
  on_end_.reset();
  ended_.reset();
  slot_.reset();
  stream.reset();  // the final chunk, then the listener goes
  try {
    if (finished_) finished_(std::move(end));
  } catch (...) {
    // The reply settles itself when it is dropped.
  }
}

void Run::queue(std::shared_ptr<ThreadBudget> budget) {
  budget_ = std::move(budget);
  ThreadBudget& budget_of_run = *budget_;
  // Made before the run is queued, as its thread reads it from the start.
  ended_.emplace({stream->stop_token(), shutdown});
  const uint64_t ticket =
      budget_of_run.enqueue([self = shared_from_this()](std::unique_ptr<ThreadBudget::Slot> slot) {
        if (!slot) return;  // taken out of the queue
        self->slot_ = std::move(slot);
        // The thread lets go of the run as soon as it is done, so the run ends on it.
        try {
          self->handle_.spawn_long([self]() mutable {
            self->run();
            self.reset();
          });
        } catch (const std::system_error& error) {
          // No thread for it: the place goes back, and the run ends here with the error.
          self->slot_.reset();
          self->end = GenerationEnd{GenerationEnd::How::kFailed, error.what(), 0};
        }
      });
  // Not inside the abort listener or the shutdown's cancel: the run ends on the pool.
  const auto leave_queue = [&budget = budget_of_run, ticket, &handle = handle_] {
    if (ThreadBudget::Start start = budget.withdraw(ticket)) {
      handle.spawn([start = std::move(start)] { start(nullptr); });
    }
  };
  on_end_.emplace(ended_->token(), leave_queue);
}

void Run::run() noexcept {
  const std::unique_ptr<ThreadBudget::Slot> slot = std::move(slot_);
  times.mark("queue");
  try {
    end = generate(*stream, record, args, ended_->token(), *slot, times, *model_checks(handle_),
                   template_test_seams(handle_.state()));
  } catch (const std::exception& error) {
    end = GenerationEnd{GenerationEnd::How::kFailed, error.what(), 0};
  } catch (...) {
    end = GenerationEnd{GenerationEnd::How::kFailed, "the stream could not be run", 0};
  }
}

}  // namespace

void start_llama_stream(app::AppHandle& handle, const models::ModelFolders& folders, std::string id,
                        models::ModelArgs args,
                        std::function<void(GenerationEnd)> finished) noexcept {
  std::shared_ptr<Run> run;
  try {
    run = std::make_shared<Run>(handle, std::move(args), std::move(finished));
    run->shutdown = app::shutdown_token(handle);
    run->stream.emplace(handle, std::move(id));
    try {
      run->record = read_record(folders, run->args);
      run->times.mark("record");
    } catch (const std::exception& error) {
      run->end = GenerationEnd{GenerationEnd::How::kFailed, error.what(), 0};
      return;
    }
    run->queue(generation_budget(handle));
  } catch (...) {
    if (run) {
      run->end = GenerationEnd{GenerationEnd::How::kFailed, "the stream could not be run", 0};
    } else if (finished) {
      finished(GenerationEnd{GenerationEnd::How::kFailed, "the stream could not be run", 0});
    }
  }
}

}  // namespace karvelo::llama
