// The generation's sampler chain, sampling as a generation does (from top-k's cut read off the
// logits where they settle it), against the chain in its first order (distribution, top-k,
// top-p, temperature, greedy) over the whole vocabulary on the same logits: a random-weight
// model of more than a thousand tokens, several prompts, and top-k, top-p and temperature over
// their range (and the defaults the page leaves in place). Every step must choose the same
// token.
#include "llama/sampler_chain.h"

#include <gtest/gtest.h>
#include <llama.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "first_order_chain.h"
#include "fixture_model.h"
#include "llama/backend.h"
#include "llama/handles.h"
#include "llama/vocab_text.h"
#include "support/temp_folder.h"

namespace karvelo::llama {
namespace {

constexpr int kSteps = 24;

using testing::first_order_chain;

class SamplerChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tools::FixtureModelSpec spec;
    spec.random_seed = 7;
    spec.context_length = 512;
    for (int i = 0; i < 1500; ++i) spec.words.push_back("\xE2\x96\x81w" + std::to_string(i));
    folder_.emplace("karvelo-sampler-chain");
    path_ = *folder_ / "model.gguf";
    tools::write_fixture_model(spec, path_);
    ensure_backend();
    model_.reset(llama_model_load_from_file(path_.c_str(), llama_model_default_params()));
  }
  static void TearDownTestSuite() {
    model_.reset();
    folder_.reset();
  }

  // The tokens both chains choose for `prompt` step by step; fails at the first step where
  // they differ.
  void expect_same_tokens(const std::string& prompt, const models::ModelArgs& args) {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = 512;
    params.n_threads = 1;
    params.n_threads_batch = 1;
    const ContextHandle context(llama_init_from_model(model_.get(), params));
    ASSERT_NE(context, nullptr);
    auto tokens = tokenize(llama_model_get_vocab(model_.get()), prompt);
    ASSERT_TRUE(tokens && !tokens->empty());
    ASSERT_EQ(
        llama_decode(context.get(),
                     llama_batch_get_one(tokens->data(), static_cast<int32_t>(tokens->size()))),
        0);
    SamplerChain ours(args);
    const SamplerHandle first = first_order_chain(args);
    for (int step = 0; step < kSteps; ++step) {
      llama_token token = ours.sample(context.get());
      ASSERT_EQ(token, llama_sampler_sample(first.get(), context.get(), -1)) << "step " << step;
      ASSERT_EQ(llama_decode(context.get(), llama_batch_get_one(&token, 1)), 0);
    }
  }

  static inline std::optional<karvelo::testing::TempFolder> folder_;
  static inline std::filesystem::path path_;
  static inline ModelHandle model_;
};

TEST_F(SamplerChainTest, EveryOrderChoosesTheSameTokenAtEveryStep) {
  ASSERT_NE(model_, nullptr);
  ASSERT_GT(llama_vocab_n_tokens(llama_model_get_vocab(model_.get())), 1024);  // top-p's large path
  const std::vector<std::string> prompts = {"\xE2\x96\x81Hello \xE2\x96\x81world!",
                                            "\xE2\x96\x81w12 \xE2\x96\x81w7 \xE2\x96\x81w1499",
                                            "<|im_start|>"};
  std::vector<models::ModelArgs> settings = {models::ModelArgs{}};  // the page's defaults
  for (const int32_t top_k : {1, 40, 0, -1, 100000}) {
    for (const float top_p : {0.5f, 0.9f, 1.0f}) {
      for (const float temperature : {0.0f, 0.7f, 2.0f}) {
        models::ModelArgs args;
        args.top_k = top_k;
        args.top_p = top_p;
        args.temperature = temperature;
        args.seed = static_cast<uint32_t>(settings.size());
        settings.push_back(args);
      }
    }
  }
  for (const auto& args : settings) {
    for (const auto& prompt : prompts) {
      SCOPED_TRACE("top_k " + std::to_string(args.top_k.value_or(1)) + ", top_p " +
                   std::to_string(args.top_p.value_or(1)) + ", temperature " +
                   std::to_string(args.temperature.value_or(0.5f)) + ", prompt " + prompt);
      expect_same_tokens(prompt, args);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace karvelo::llama
