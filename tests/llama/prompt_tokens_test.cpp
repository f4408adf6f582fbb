// The prompt tokenised in pieces against one call of llama.cpp's tokenizer, on texts dense with
// special-token texts (overlapping ones too), and its bound on a prompt's bytes.
#include "llama/prompt_tokens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixture_model.h"
#include "llama/backend.h"
#include "llama/handles.h"
#include "llama/vocab_text.h"
#include "support/temp_folder.h"

namespace karvelo::llama {
namespace {

class PromptTokensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tools::FixtureModelSpec spec;
    // "<|im" lies inside "<|im_start|>"; "|><|" overlaps two that touch.
    spec.controls = {"<|im_start|>", "<|im_end|>", "<|im", "|><|"};
    folder_.emplace("karvelo-prompt-tokens");
    const auto path = folder_->path() / "model.gguf";
    tools::write_fixture_model(spec, path);
    ensure_backend();
    model_.reset(llama_model_load_from_file(path.c_str(), llama_model_default_params()));
  }
  static void TearDownTestSuite() {
    model_.reset();
    folder_.reset();
  }
  static const llama_vocab* vocab() { return llama_model_get_vocab(model_.get()); }

  static inline std::optional<karvelo::testing::TempFolder> folder_;
  static inline ModelHandle model_;
};

TEST_F(PromptTokensTest, PiecesGiveTheTokensOfOneCall) {
  ASSERT_NE(model_, nullptr);
  const std::vector<std::string> parts = {"<|im_start|>", "<|im_end|>", "<|im",   "|><|", "<s>",
                                          "</s>",         " Hello",     " world", "!",    " ",
                                          "\n",           "<"};
  const PromptTokens pieces(vocab());
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::string text;
    for (int i = 0; i < 4000; ++i) text += parts[random() % parts.size()];
    const PromptTokens::Result got = pieces.tokenize(text, {});
    ASSERT_FALSE(got.stopped);
    ASSERT_TRUE(got.tokens);
    EXPECT_EQ(*got.tokens, tokenize(vocab(), text));
  }
}

// Long texts without special-token texts are cut before lone spaces: the tokens stay those of
// one call.
TEST_F(PromptTokensTest, LongTextsCutAtSpacesGiveTheTokensOfOneCall) {
  ASSERT_NE(model_, nullptr);
  const std::vector<std::string> parts = {" Hello", " world", "!",        " ",      "\n",
                                          "\t",     "Hello",  "\xC3\xA9", "  world"};
  const PromptTokens pieces(vocab());
  std::mt19937 random(7);
  std::string text;
  while (text.size() < 64 * 1024) text += parts[random() % parts.size()];
  const PromptTokens::Result got = pieces.tokenize(text, {});
  ASSERT_TRUE(got.tokens);
  EXPECT_EQ(*got.tokens, tokenize(vocab(), text));
}

// The same on llama.cpp's own vocabularies (SentencePiece and BPE with their pre-tokenizers), over
// its tokenizer test texts (spaces, tabs and newlines in runs, digits, code, many scripts).
TEST(PromptTokensVocabularyTest, LongTextsGiveTheTokensOfOneCallInEveryVocabulary) {
  ensure_backend();
  int vocabularies = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KARVELO_VOCAB_DIR)) {
    const std::filesystem::path inputs = entry.path().string() + ".inp";
    if (entry.path().extension() != ".gguf" || !std::filesystem::exists(inputs)) continue;
    SCOPED_TRACE(entry.path().filename().string());
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    const ModelHandle model(llama_model_load_from_file(entry.path().c_str(), params));
    ASSERT_NE(model, nullptr);
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    std::ifstream in(inputs);
    const std::string tests{std::istreambuf_iterator<char>(in), {}};
    std::string text;
    while (text.size() < 16 * 1024) text += tests + " ";
    const PromptTokens::Result got = PromptTokens(vocab).tokenize(text, {});
    ASSERT_TRUE(got.tokens);
    EXPECT_EQ(*got.tokens, tokenize(vocab, text));
    ++vocabularies;
  }
  EXPECT_GE(vocabularies, 10);
}

// A megabyte of one letter, which llama.cpp takes minutes over in one call, is tokenised in
// pieces of bounded length, and the stop test is heard between them.
TEST_F(PromptTokensTest, ALongRunWithoutSplitPointsHearsTheStopTest) {
  ASSERT_NE(model_, nullptr);
  const std::string text(std::size_t{1} << 20, 'a');
  int polls = 0;
  const PromptTokens::Result got =
      PromptTokens(vocab()).tokenize(text, [&polls] { return ++polls > 100; });
  EXPECT_TRUE(got.stopped);
  EXPECT_FALSE(got.tokens);
}

TEST_F(PromptTokensTest, TheStopTestEndsTheWork) {
  ASSERT_NE(model_, nullptr);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "<s>";
  const PromptTokens::Result got = PromptTokens(vocab()).tokenize(text, [] { return true; });
  EXPECT_TRUE(got.stopped);
  EXPECT_FALSE(got.tokens);
}

// Each token stands for at most the vocabulary's longest piece, here "<|im_start|>".
TEST_F(PromptTokensTest, BoundsTheBytesByTheLongestPiece) {
  ASSERT_NE(model_, nullptr);
  EXPECT_EQ(PromptTokens(vocab()).max_bytes(100), std::optional<std::size_t>(1200));
}

}  // namespace
}  // namespace karvelo::llama
