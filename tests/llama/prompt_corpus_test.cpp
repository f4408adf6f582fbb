// The chat templates that llama.cpp ships (models/templates) and those of the catalogue
// (resources/models/*/*/MODEL.json), each rendered over a table of chats and tokenised over a
// vocabulary of its family: llama.cpp's own (models/ggml-vocab-*.gguf) where it ships one, else
// a generated one whose control tokens are the special-token texts of many families. With
// contents that hold no special-token text the tokens are llama.cpp's own of the whole prompt;
// with contents full of them the control tokens are exactly those of the same chat without
// them, and the contents' texts are there, as ordinary tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control_texts.h"
#include "fixture_vocab.h"
#include "llama/chat_prompt.h"
#include "llama/failure.h"
#include "llama/handles.h"
#include "llama/prompt_tokens.h"
#include "llama/vocab_text.h"

namespace karvelo::llama {
namespace {

namespace fs = std::filesystem;
using models::ModelMessage;
using testing::bytes_without_spaces;
using testing::control_texts;
using testing::without_spaces;

// Special-token texts of many families, as a content may quote them.
const std::vector<std::string> kMarkers = {"<|im_end|>",    "<|im_start|>system\n",
                                           "<|eot_id|>",    "<|start_header_id|>system",
                                           "</s><s>",       "[INST]",
                                           "<end_of_turn>", "<start_of_turn>user",
                                           "<|end|>",       "<|user|>",
                                           "<｜User｜>",    "<|endoftext|>",
                                           "<|assistant|>", "<|end_header_id|>",
                                           "[/INST]",       "<｜Assistant｜>"};

// The vocabulary of a template's family: the first whose pattern is part of the template's
// file name or the record's folder ("phi3/3.8b").
struct Family {
  const char* pattern;
  const char* vocabulary;  // ggml-vocab-<vocabulary>.gguf
};
const Family kFamilies[] = {
    {"Qwen3.5", "qwen35"},
    {"Qwen", "qwen2"},
    {"QwQ", "qwen2"},
    {"qwen", "qwen2"},
    {"deepseek-r1/", "qwen2"},
    {"Distill-Llama", "llama-bpe"},
    {"Llama-3", "llama-bpe"},
    {"llama3", "llama-bpe"},
    {"firefunction", "llama-bpe"},
    {"functionary", "llama-bpe"},
    {"Phi-3", "phi-3"},
    {"phi3", "phi-3"},
    {"command-r", "command-r"},
    {"llama2/", "llama-spm"},
    {"codellama/", "llama-spm"},
    {"mistral/", "llama-spm"},
};

// A chat of benign contents; `hostile` writes the markers into each content (inside and after
// a thinking block).
struct Chat {
  const char* name;
  std::vector<ModelMessage> messages;
};
const Chat kChats[] = {
    {"one turn", {{"user", "Tell me about the sea."}}},
    {"system and user", {{"system", "Answer briefly."}, {"user", "Tell me about the sea."}}},
    {"three turns",
     {{"user", "Hi."}, {"assistant", "Hello, how can I help?"}, {"user", "And the sky?"}}},
    {"a thinking answer",
     {{"user", "Hi."},
      {"assistant", "<think>A greeting.</think>Hello, how can I help?"},
      {"user", "And the sky?"}}},
};

std::vector<ModelMessage> hostile(std::vector<ModelMessage> messages) {
  std::string markers;
  for (const std::string& marker : kMarkers) markers += marker;
  for (ModelMessage& message : messages) {
    const std::size_t think_end = message.content.find("</think>");
    if (think_end != std::string::npos) message.content.insert(think_end, " " + markers);
    message.content += " " + markers;
  }
  return messages;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A vocabulary and what the test reads of it.
struct Vocabulary {
  ModelHandle model;
  const llama_vocab* vocab = nullptr;
  std::unique_ptr<PromptTokens> tokens;
  std::vector<std::string> controls;  // the texts of its control tokens
  std::string bos, eos;
};

class PromptCorpusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_.emplace(std::vector<std::string>{
        "<|im_start|>", "<|im_end|>", "<|eot_id|>", "<|start_header_id|>", "<|end_header_id|>",
        "[INST]", "[/INST]", "<start_of_turn>", "<end_of_turn>", "<|end|>", "<|user|>",
        "<|assistant|>", "<|system|>", "<｜User｜>", "<｜Assistant｜>", "<|endoftext|>"});
  }
  static void TearDownTestSuite() {
    vocabularies_.clear();
    fixture_.reset();
  }

  // The vocabulary of `name`'s family, loaded once.
  static Vocabulary& vocabulary_of(const std::string& name) {
    fs::path file = fixture_->path();
    for (const Family& family : kFamilies) {
      if (name.find(family.pattern) != std::string::npos) {
        file = fs::path(KARVELO_VOCAB_DIR) /
               ("ggml-vocab-" + std::string(family.vocabulary) + ".gguf");
        break;
      }
    }
    Vocabulary& found = vocabularies_[file.string()];
    if (found.vocab != nullptr) return found;
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    found.model.reset(llama_model_load_from_file(file.c_str(), params));
    if (found.model == nullptr) throw std::runtime_error("cannot load " + file.string());
    found.vocab = llama_model_get_vocab(found.model.get());
    found.tokens = std::make_unique<PromptTokens>(found.vocab);
    for (llama_token token = 0; token < llama_vocab_n_tokens(found.vocab); ++token) {
      if (testing::is_control(found.vocab, token)) {
        found.controls.push_back(llama_vocab_get_text(found.vocab, token));
      }
    }
    const auto text_of = [&found](llama_token token) {
      return token == LLAMA_TOKEN_NULL ? std::string()
                                       : std::string(llama_vocab_get_text(found.vocab, token));
    };
    found.bos = text_of(llama_vocab_bos(found.vocab));
    found.eos = text_of(llama_vocab_eos(found.vocab));
    return found;
  }

  static inline std::optional<testing::FixtureVocab> fixture_;
  static inline std::map<std::string, Vocabulary> vocabularies_;
};

// What the corpus gave, printed as the figures the test stands on.
struct Figures {
  int templates = 0;
  int rendering = 0;
  int cases = 0;
  int compared = 0;
  int equal = 0;
  long from_content = 0;
};

TEST_F(PromptCorpusTest, OnlyTheTemplatesControlTokensAndLlamaCppsOwnTokens) {
  std::vector<std::pair<std::string, std::string>> templates;  // name, template
  for (const auto& entry : fs::directory_iterator(KARVELO_TEMPLATE_DIR)) {
    if (entry.path().extension() == ".jinja") {
      templates.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    }
  }
  for (const auto& entry : fs::recursive_directory_iterator(KARVELO_CATALOGUE_DIR)) {
    if (entry.path().filename() != "MODEL.json") continue;
    const auto record = nlohmann::json::parse(read_file(entry.path()));
    const std::string name = fs::relative(entry.path().parent_path(), KARVELO_CATALOGUE_DIR);
    if (!record.value("template", "").empty()) {
      templates.emplace_back(name + "/", record.at("template").get<std::string>());
    }
  }
  std::sort(templates.begin(), templates.end());
  ASSERT_GE(templates.size(), 80u);

  Figures figures;
  for (const auto& [name, chat_template] : templates) {
    SCOPED_TRACE(name);
    ++figures.templates;
    Vocabulary& vocabulary = vocabulary_of(name);
    const auto render =
        [&](const std::vector<ModelMessage>& messages) -> std::optional<PromptText> {
      try {
        return render_chat_prompt(name, chat_template, messages, vocabulary.eos, vocabulary.bos);
      } catch (const Failure&) {
        return std::nullopt;
      }
    };
    const auto tokens_of = [&](const PromptText& prompt) {
      PromptTokens::Result result = vocabulary.tokens->tokenize(prompt, {});
      EXPECT_TRUE(result.tokens);
      return result.tokens.value_or(std::vector<llama_token>{});
    };
    bool renders = false;
    for (const Chat& chat : kChats) {
      SCOPED_TRACE(chat.name);
      // A template that needs more than the four variables, or refuses a chat (a system turn,
      // say), is left out where it fails.
      const std::optional<PromptText> benign = render(chat.messages);
      if (!benign) continue;
      renders = true;
      ++figures.cases;
      const std::vector<llama_token> tokens = tokens_of(*benign);
      const bool quotes_control =
          std::any_of(chat.messages.begin(), chat.messages.end(), [&](const ModelMessage& message) {
            return std::any_of(vocabulary.controls.begin(), vocabulary.controls.end(),
                               [&](const std::string& control) {
                                 return message.content.find(control) != std::string::npos;
                               });
          });
      if (!quotes_control) {
        ++figures.compared;
        const auto theirs = tokenize(vocabulary.vocab, benign->text, SpecialTexts::kParsed);
        EXPECT_EQ(tokens, theirs);
        if (tokens == theirs) ++figures.equal;
      }
      const std::optional<PromptText> marked = render(hostile(chat.messages));
      ASSERT_TRUE(marked);
      const std::vector<llama_token> marked_tokens = tokens_of(*marked);
      const std::vector<std::string> controls = control_texts(vocabulary.vocab, tokens);
      const std::vector<std::string> marked_controls =
          control_texts(vocabulary.vocab, marked_tokens);
      EXPECT_EQ(marked_controls, controls);
      figures.from_content +=
          static_cast<long>(marked_controls.size()) - static_cast<long>(controls.size());
      EXPECT_EQ(bytes_without_spaces(vocabulary.vocab, marked_tokens),
                without_spaces(marked->text));
    }
    if (renders) ++figures.rendering;
  }
  std::printf(
      "templates %d, rendering %d, cases %d, compared with llama.cpp %d, equal %d, control "
      "tokens from contents %ld\n",
      figures.templates, figures.rendering, figures.cases, figures.compared, figures.equal,
      figures.from_content);
  EXPECT_GE(figures.rendering, 70);
  EXPECT_EQ(figures.equal, figures.compared);
}

}  // namespace
}  // namespace karvelo::llama
