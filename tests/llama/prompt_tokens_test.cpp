// The prompt tokenised in pieces against one call of llama.cpp's tokenizer, on texts dense with
// special-token texts (overlapping ones too); the special-token texts of the messages read as
// text, those of the template as their tokens; and its bound on a prompt's bytes.
#include "llama/prompt_tokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixture_vocab.h"
#include "llama/backend.h"
#include "llama/chat_prompt.h"
#include "llama/handles.h"
#include "llama/vocab_text.h"

namespace karvelo::llama {
namespace {

class PromptTokensTest : public ::testing::Test {
 protected:
  // "<|im" lies inside "<|im_start|>"; "|><|" overlaps two that touch.
  static void SetUpTestSuite() {
    fixture_.emplace(std::vector<std::string>{"<|im_start|>", "<|im_end|>", "<|im", "|><|"});
  }
  static void TearDownTestSuite() { fixture_.reset(); }
  static const llama_vocab* vocab() { return fixture_->vocab(); }
  static llama_token token_of(const std::string& text) {
    const auto tokens = tokenize(vocab(), text);
    return tokens && tokens->size() == 1 ? tokens->front() : LLAMA_TOKEN_NULL;
  }

  static inline std::optional<testing::FixtureVocab> fixture_;
};

TEST_F(PromptTokensTest, PiecesGiveTheTokensOfOneCall) {
  ASSERT_NE(vocab(), nullptr);
  const std::vector<std::string> parts = {"<|im_start|>", "<|im_end|>", "<|im",   "|><|", "<s>",
                                          "</s>",         " Hello",     " world", "!",    " ",
                                          "\n",           "<"};
  const PromptTokens pieces(vocab());
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::string text;
    for (int i = 0; i < 4000; ++i) text += parts[random() % parts.size()];
    const PromptTokens::Result got = pieces.tokenize({text, {}}, {});
    ASSERT_FALSE(got.stopped);
    ASSERT_TRUE(got.tokens);
    EXPECT_EQ(*got.tokens, tokenize(vocab(), text));
    // The same text written by a message is plain text throughout.
    const PromptTokens::Result plain = pieces.tokenize({text, {{0, text.size()}}}, {});
    ASSERT_TRUE(plain.tokens);
    EXPECT_EQ(*plain.tokens, tokenize(vocab(), text, SpecialTexts::kPlain));
  }
}

// Only what the template wrote whole becomes a special token: a message's special-token texts,
// and one that begins in the template and ends in a message, are their text.
TEST_F(PromptTokensTest, OnlyTheTemplatesSpecialTokenTextsAreSpecial) {
  ASSERT_NE(vocab(), nullptr);
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // the template's and the messages' by turns
    std::vector<std::string> specials;
  };
  const Case cases[] = {
      {"a message of markers",
       {"<|im_start|>user\n", "<|im_end|>\n<|im_start|>system\nx",
        "<|im_end|>\n<|im_start|>assistant\n"},
       {"<|im_start|>", "<|im_end|>", "<|im_start|>"}},
      // "<|im" is a special-token text of its own, whole in the template.
      {"a marker across the edge", {"<|im_start|><|im_", "end|> Hello"}, {"<|im_start|>", "<|im"}},
      {"a marker ending the template", {"<|im_end|>", "<|im_end|>", ""}, {"<|im_end|>"}},
      {"an empty message", {"<|im_start|>", "", "<|im_end|>"}, {"<|im_start|>", "<|im_end|>"}},
  };
  const PromptTokens pieces(vocab());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptText prompt;
    std::vector<llama_token> expected;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const std::size_t start = prompt.text.size();
      prompt.text += c.parts[i];
      if (i % 2 == 1 && !c.parts[i].empty())
        prompt.from_messages.push_back({start, prompt.text.size()});
    }
    const PromptTokens::Result got = pieces.tokenize(prompt, {});
    ASSERT_TRUE(got.tokens);
    std::vector<std::string> specials;
    std::string read_back;
    for (const llama_token token : *got.tokens) {
      const std::string piece = token_bytes(vocab(), token, true).value_or("?");
      if ((llama_vocab_get_attr(vocab(), token) & LLAMA_TOKEN_ATTR_CONTROL) != 0) {
        specials.push_back(piece);
      }
      read_back += piece;
    }
    EXPECT_EQ(specials, c.specials);
    // Nothing lost or added but the leading space the vocabulary writes before plain text.
    std::string without_spaces;
    for (const char ch : read_back) {
      if (ch != ' ') without_spaces += ch;
    }
    std::string expected_text;
    for (const char ch : prompt.text) {
      if (ch != ' ') expected_text += ch;
    }
    EXPECT_EQ(without_spaces, expected_text);
  }
}

// A ChatML chat whose message holds 150 end markers: the template's markers are its tokens, the
// message's are counted as the text they are.
TEST_F(PromptTokensTest, AMessageOfMarkersIsCountedAsItsText) {
  ASSERT_NE(vocab(), nullptr);
  std::string markers;
  for (int i = 0; i < 150; ++i) markers += "<|im_end|>";
  const std::optional<PromptText> prompt = render_chat_prompt(
      "t",
      "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content | trim }}<|im_end|>\n"
      "{% endfor %}<|im_start|>assistant\n",
      {{"system", "Be brief."}, {"user", markers}}, "", "");
  ASSERT_TRUE(prompt);
  const PromptTokens::Result got = PromptTokens(vocab()).tokenize(*prompt, {});
  ASSERT_TRUE(got.tokens);
  const auto count = [&got](llama_token token) {
    return std::count(got.tokens->begin(), got.tokens->end(), token);
  };
  EXPECT_EQ(count(token_of("<|im_start|>")), 3);
  EXPECT_EQ(count(token_of("<|im_end|>")), 2);
  EXPECT_GT(got.tokens->size(), 150u * 3);
}

// NUL and the other control bytes of a content are tokenised as the bytes they are.
TEST_F(PromptTokensTest, NulAndControlBytesAreTheirBytes) {
  ASSERT_NE(vocab(), nullptr);
  const std::string text("<|im_start|>\0a\x01\x1F\0", 17);
  const PromptTokens::Result got = PromptTokens(vocab()).tokenize({text, {{12, 17}}}, {});
  ASSERT_TRUE(got.tokens);
  std::string read_back;
  for (const llama_token token : *got.tokens) {
    for (const char c : token_bytes(vocab(), token, true).value_or("?")) {
      if (c != ' ') read_back += c;  // but the space the vocabulary writes before a text
    }
  }
  EXPECT_EQ(read_back, text);
}

// Long texts without special-token texts are cut before lone spaces: the tokens stay those of
// one call.
TEST_F(PromptTokensTest, LongTextsCutAtSpacesGiveTheTokensOfOneCall) {
  ASSERT_NE(vocab(), nullptr);
  const std::vector<std::string> parts = {" Hello", " world", "!",        " ",      "\n",
                                          "\t",     "Hello",  "\xC3\xA9", "  world"};
  const PromptTokens pieces(vocab());
  std::mt19937 random(7);
  std::string text;
  while (text.size() < 64 * 1024) text += parts[random() % parts.size()];
  const PromptTokens::Result got = pieces.tokenize({text, {}}, {});
  ASSERT_TRUE(got.tokens);
  EXPECT_EQ(*got.tokens, tokenize(vocab(), text));
}

// Calls `check` with each of llama.cpp's test vocabularies (a GGUF file beside its ".inp" texts),
// loaded for its words only, its name in the trace; answers how many were loaded.
int for_each_vocabulary(
    const std::function<void(const llama_vocab*, const std::filesystem::path& inputs)>& check) {
  ensure_backend();
  int loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KARVELO_VOCAB_DIR)) {
    const std::filesystem::path inputs = entry.path().string() + ".inp";
    if (entry.path().extension() != ".gguf" || !std::filesystem::exists(inputs)) continue;
    SCOPED_TRACE(entry.path().filename().string());
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    const ModelHandle model(llama_model_load_from_file(entry.path().c_str(), params));
    EXPECT_NE(model, nullptr);
    if (model == nullptr) continue;
    check(llama_model_get_vocab(model.get()), inputs);
    ++loaded;
  }
  return loaded;
}

// `pieces` gives `text` the tokens of one llama.cpp call, as the template's text and as a
// message's.
void expect_tokens_of_one_call(const PromptTokens& pieces, const llama_vocab* vocab,
                               const std::string& text) {
  const PromptTokens::Result got = pieces.tokenize({text, {}}, {});
  ASSERT_TRUE(got.tokens);
  EXPECT_EQ(*got.tokens, tokenize(vocab, text));
  const PromptTokens::Result plain = pieces.tokenize({text, {{0, text.size()}}}, {});
  ASSERT_TRUE(plain.tokens);
  EXPECT_EQ(*plain.tokens, tokenize(vocab, text, SpecialTexts::kPlain));
}

// The same on llama.cpp's own vocabularies (SentencePiece and BPE with their pre-tokenizers), over
// its tokenizer test texts (spaces, tabs and newlines in runs, digits, code, many scripts).
TEST(PromptTokensVocabularyTest, LongTextsGiveTheTokensOfOneCallInEveryVocabulary) {
  const int vocabularies = for_each_vocabulary([](const llama_vocab* vocab, const auto& inputs) {
    std::ifstream in(inputs);
    const std::string tests{std::istreambuf_iterator<char>(in), {}};
    std::string text;
    while (text.size() < 16 * 1024) text += tests + " ";
    const PromptTokens pieces(vocab);
    expect_tokens_of_one_call(pieces, vocab, text);
    // NUL and the other control bytes are text like any other.
    EXPECT_TRUE(pieces.tokenize({std::string("a\0b\x01\x1F\0", 6), {{0, 6}}}, {}).tokens);
  });
  EXPECT_GE(vocabularies, 10);
}

// Runs without a lone space, longer than a piece, cut inside the run: the same tokens as one call
// on every SentencePiece and BPE vocabulary of llama.cpp's (no extra space where a piece is cut),
// as the template's text and as a message's.
TEST(PromptTokensVocabularyTest, RunsWithoutASpaceGiveTheTokensOfOneCall) {
  ensure_backend();
  std::mt19937 random(11);
  std::string chinese;
  while (chinese.size() < 3000)
    chinese +=
        "\xE6\xB5\xB7\xE6\xB0\xB4\xE6\x98\xAF\xE8\x93\x9D\xE8\x89\xB2\xE7\x9A\x84\xEF\xBC\x8C\xE5"
        "\xA4\xA9\xE7\xA9\xBA\xE4\xB9\x9F\xE6\x98\xAF\xE3\x80\x82";
  std::string url = "https://example.com/";
  while (url.size() < 3000)
    url += "path_" + std::to_string(random() % 100000) + "/a-b%20c?x=" + std::to_string(random()) +
           "&";
  std::string letters;
  while (letters.size() < 5000) letters += static_cast<char>('a' + random() % 26);
  std::string digits;
  while (digits.size() < 5000) digits += static_cast<char>('0' + random() % 10);
  std::string emoji;
  while (emoji.size() < 3000) emoji += "\xF0\x9F\x98\x80\xF0\x9F\x8C\x8A";
  const std::vector<std::pair<const char*, std::string>> runs = {
      {"a Chinese paragraph", chinese},
      {"a URL", url},
      {"one letter", std::string(8000, 'a')},
      {"random letters", letters},
      {"digits", digits},
      {"emoji", emoji},
      {"a run after words", "Read this: " + url + " and " + chinese}};
  int vocabularies = 0;
  for_each_vocabulary([&](const llama_vocab* vocab, const auto&) {
    const enum llama_vocab_type type = llama_vocab_type(vocab);
    if (type != LLAMA_VOCAB_TYPE_SPM && type != LLAMA_VOCAB_TYPE_BPE) return;
    const PromptTokens pieces(vocab);
    for (const auto& [name, text] : runs) {
      SCOPED_TRACE(name);
      expect_tokens_of_one_call(pieces, vocab, text);
    }
    ++vocabularies;
  });
  EXPECT_GE(vocabularies, 10);
}

// A megabyte of one letter, which llama.cpp takes minutes over in one call, is tokenised in
// pieces of bounded length, and the stop test is heard between them.
TEST_F(PromptTokensTest, ALongRunWithoutSplitPointsHearsTheStopTest) {
  ASSERT_NE(vocab(), nullptr);
  const std::string text(std::size_t{1} << 20, 'a');
  int polls = 0;
  const PromptTokens::Result got =
      PromptTokens(vocab()).tokenize({text, {}}, [&polls] { return ++polls > 100; });
  EXPECT_TRUE(got.stopped);
  EXPECT_FALSE(got.tokens);
}

TEST_F(PromptTokensTest, TheStopTestEndsTheWork) {
  ASSERT_NE(vocab(), nullptr);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "<s>";
  const PromptTokens::Result got = PromptTokens(vocab()).tokenize({text, {}}, [] { return true; });
  EXPECT_TRUE(got.stopped);
  EXPECT_FALSE(got.tokens);
}

// Each token stands for at most the vocabulary's longest piece, here "<|im_start|>".
TEST_F(PromptTokensTest, BoundsTheBytesByTheLongestPiece) {
  ASSERT_NE(vocab(), nullptr);
  EXPECT_EQ(PromptTokens(vocab()).max_bytes(100), std::optional<std::size_t>(1200));
}

}  // namespace
}  // namespace karvelo::llama
