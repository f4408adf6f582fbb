// The chat templates that llama.cpp ships (models/templates) and those of the catalogue
// (resources/models/*/*/MODEL.json), each rendered over a table of chats and tokenised over a
// vocabulary of its family: llama.cpp's own (models/ggml-vocab-*.gguf) where it ships one, else
// a generated one whose control tokens are the special-token texts of many families. Every
// chat's tokens, with contents plain or full of special-token texts, are llama.cpp's under the
// template-only rule: a special-token text is its token only where no byte of it comes from a
// content, found where the test finds the contents' texts in the prompt, not from the
// renderer's marks. With contents that hold no special-token text they are also llama.cpp's
// own of the whole prompt; with contents full of them the control tokens are exactly those of
// the same chat without them, and the contents' texts are there, as ordinary tokens. Two
// templates written to make control tokens of what a content gave (a number, and format())
// stand beside the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    {"a number", {{"user", "10"}}},
};

// Templates that make control tokens of what a content gave, named for the vocabulary family,
// and the chat they are read with (all when none): the test finds a number in the prompt only
// where the content wrote its digits.
struct Probe {
  const char* name;
  const char* chat_template;
  const char* chat = nullptr;
};
const Probe kProbes[] = {
    {"probe Llama-3: a number in a control token",
     "{% for m in messages %}<|start_header_id|>{{ m.role }}<|end_header_id|>\n\n"
     "{{ m.content }}{{ '<|reserved_special_token_' ~ (m.content | int) ~ '|>' }}<|eot_id|>"
     "{% endfor %}<|start_header_id|>assistant<|end_header_id|>\n\n",
     "a number"},
    {"probe Qwen: format() of a content",
     "{% for m in messages %}{{ '<|im_start|>{}\n{}<|im_end|>\n'.format(m.role, m.content) }}"
     "{% endfor %}<|im_start|>assistant\n"},
};

std::string all_markers() {
  std::string markers;
  for (const std::string& marker : kMarkers) markers += marker;
  return markers;
}

std::vector<ModelMessage> hostile(std::vector<ModelMessage> messages) {
  const std::string markers = all_markers();
  for (ModelMessage& message : messages) {
    const std::size_t think_end = message.content.find("</think>");
    if (think_end != std::string::npos) message.content.insert(think_end, " " + markers);
    message.content += " " + markers;
  }
  return messages;
}

// The bytes of `text` that a content wrote, as far as the test can tell without the renderer:
// every place of a benign content's text (and of its parts around a thinking block's tags) and
// of the markers the hostile contents add, as they are and as JSON writes them.
std::vector<bool> content_bytes(const std::string& text, const std::vector<ModelMessage>& benign) {
  std::vector<std::string> written;
  for (const ModelMessage& message : benign) {
    std::string rest = message.content;
    written.push_back(rest);
    for (const char* tag : {"<think>", "</think>"}) {
      const std::size_t at = rest.find(tag);
      if (at == std::string::npos) continue;
      written.push_back(rest.substr(0, at));
      rest = rest.substr(at + std::string(tag).size());
      written.push_back(rest);
    }
  }
  const std::string markers = all_markers();
  written.push_back(markers);
  std::string escaped;
  for (const char c : markers) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  written.push_back(escaped);
  std::vector<bool> content(text.size(), false);
  for (const std::string& piece : written) {
    if (piece.empty()) continue;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
      std::fill(content.begin() + static_cast<std::ptrdiff_t>(at),
                content.begin() + static_cast<std::ptrdiff_t>(at + piece.size()), true);
    }
  }
  return content;
}

// llama.cpp's tokens of `text` under the template-only rule. llama.cpp itself finds the
// special-token texts, in the text with every byte of a content's (`content`) replaced by one
// that no special-token text holds; the text between them is tokenised in one call each as
// plain text, with the whitespace beside a token that strips it dropped, as llama.cpp does.
std::vector<llama_token> template_only_tokens(const llama_vocab* vocab, const std::string& text,
                                              const std::vector<bool>& content, char filler) {
  std::string masked = text;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (content[at]) masked[at] = filler;
  }
  const auto call = [vocab](const std::string& piece, bool special) {
    std::vector<llama_token> tokens(piece.size() + 16);
    const int32_t n =
        llama_tokenize(vocab, piece.data(), static_cast<int32_t>(piece.size()), tokens.data(),
                       static_cast<int32_t>(tokens.size()), false, special);
    tokens.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return tokens;
  };
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::vector<llama_token> tokens;
  std::size_t from = 0;
  const auto plain_until = [&](std::size_t end) {
    if (end > from) {
      const std::vector<llama_token> plain = call(text.substr(from, end - from), false);
      tokens.insert(tokens.end(), plain.begin(), plain.end());
    }
  };
  constexpr llama_token_attr kSpecial = static_cast<llama_token_attr>(
      LLAMA_TOKEN_ATTR_CONTROL | LLAMA_TOKEN_ATTR_USER_DEFINED | LLAMA_TOKEN_ATTR_UNKNOWN);
  for (const llama_token token : call(masked, true)) {
    const llama_token_attr attr = llama_vocab_get_attr(vocab, token);
    if ((attr & kSpecial) == 0) continue;
    const std::string special = llama_vocab_get_text(vocab, token);
    const std::size_t at = masked.find(special, from);
    if (special.empty() || at == std::string::npos) continue;
    std::size_t end = at;
    while ((attr & LLAMA_TOKEN_ATTR_LSTRIP) != 0 && end > from && is_space(text[end - 1])) --end;
    plain_until(end);
    tokens.push_back(token);
    from = at + special.size();
    while ((attr & LLAMA_TOKEN_ATTR_RSTRIP) != 0 && from < text.size() && is_space(text[from])) {
      ++from;
    }
  }
  plain_until(text.size());
  return tokens;
}

// A byte that no special-token text of `vocab` holds.
char filler_of(const llama_vocab* vocab) {
  for (char filler = '\x01'; filler < ' '; ++filler) {
    bool held = false;
    for (llama_token token = 0; !held && token < llama_vocab_n_tokens(vocab); ++token) {
      const char* text = llama_vocab_get_text(vocab, token);
      held = text != nullptr && std::string_view(text).find(filler) != std::string_view::npos;
    }
    if (!held) return filler;
  }
  throw std::runtime_error("no filler byte");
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
  char filler = 0;  // a byte that no token's text holds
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
    found.filler = filler_of(found.vocab);
    return found;
  }

  static inline std::optional<testing::FixtureVocab> fixture_;
  static inline std::map<std::string, Vocabulary> vocabularies_;
};

// What the corpus gave, printed as the figures the test stands on.
struct Figures {
  int templates = 0;
  int rendering = 0;
  int cases = 0;     // a benign chat and its hostile twin are two cases
  int compared = 0;  // benign cases compared with llama.cpp's tokens of the whole prompt
  int equal = 0;
  int equal_template_only = 0;  // cases equal to llama.cpp's under the template-only rule
  long from_content = 0;        // control tokens that llama.cpp's do not hold there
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
  const std::size_t corpus = templates.size();
  for (const Probe& probe : kProbes) templates.emplace_back(probe.name, probe.chat_template);

  Figures figures;
  for (std::size_t index = 0; index < templates.size(); ++index) {
    const auto& [name, chat_template] = templates[index];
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
    // Our tokens against llama.cpp's under the template-only rule.
    const auto check = [&](const PromptText& prompt, const std::vector<llama_token>& tokens,
                           const std::vector<ModelMessage>& benign) {
      ++figures.cases;
      const std::vector<llama_token> theirs = template_only_tokens(
          vocabulary.vocab, prompt.text, content_bytes(prompt.text, benign), vocabulary.filler);
      EXPECT_EQ(tokens, theirs) << prompt.text;
      if (tokens == theirs) ++figures.equal_template_only;
      figures.from_content +=
          std::max<long>(0, static_cast<long>(control_texts(vocabulary.vocab, tokens).size()) -
                                static_cast<long>(control_texts(vocabulary.vocab, theirs).size()));
    };
    bool renders = false;
    const char* only_chat = index < corpus ? nullptr : kProbes[index - corpus].chat;
    for (const Chat& chat : kChats) {
      SCOPED_TRACE(chat.name);
      if (only_chat != nullptr && std::string_view(chat.name) != only_chat) continue;
      // A template that needs more than the four variables, or refuses a chat (a system turn,
      // say), is left out where it fails.
      const std::optional<PromptText> benign = render(chat.messages);
      if (!benign) continue;
      renders = true;
      const std::vector<llama_token> tokens = tokens_of(*benign);
      check(*benign, tokens, chat.messages);
      const bool quotes_control =
          std::any_of(chat.messages.begin(), chat.messages.end(), [&](const ModelMessage& message) {
            return std::any_of(vocabulary.controls.begin(), vocabulary.controls.end(),
                               [&](const std::string& control) {
                                 return message.content.find(control) != std::string::npos;
                               });
          });
      if (!quotes_control && index < corpus) {
        ++figures.compared;
        const auto theirs = tokenize(vocabulary.vocab, benign->text, SpecialTexts::kParsed);
        EXPECT_EQ(tokens, theirs);
        if (tokens == theirs) ++figures.equal;
      }
      const std::optional<PromptText> marked = render(hostile(chat.messages));
      ASSERT_TRUE(marked);
      const std::vector<llama_token> marked_tokens = tokens_of(*marked);
      check(*marked, marked_tokens, chat.messages);
      const std::vector<std::string> controls = control_texts(vocabulary.vocab, tokens);
      const std::vector<std::string> marked_controls =
          control_texts(vocabulary.vocab, marked_tokens);
      EXPECT_EQ(marked_controls, controls);
      EXPECT_EQ(bytes_without_spaces(vocabulary.vocab, marked_tokens),
                without_spaces(marked->text));
    }
    if (renders) ++figures.rendering;
  }
  std::printf(
      "templates %d, rendering %d, cases %d, equal to llama.cpp's under the template-only rule "
      "%d, control tokens from contents %ld; benign cases compared with llama.cpp's tokens of "
      "the whole prompt %d, equal %d\n",
      figures.templates, figures.rendering, figures.cases, figures.equal_template_only,
      figures.from_content, figures.compared, figures.equal);
  EXPECT_GE(figures.rendering, 70);
  EXPECT_EQ(figures.equal_template_only, figures.cases);
  EXPECT_EQ(figures.from_content, 0);
  EXPECT_EQ(figures.equal, figures.compared);
}

}  // namespace
}  // namespace karvelo::llama
