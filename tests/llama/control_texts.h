// The control tokens of a tokenised prompt, written out: what the prompt tests compare.
#pragma once

#include <llama.h>

#include <string>
#include <string_view>
#include <vector>

#include "llama/vocab_text.h"

namespace karvelo::llama::testing {

inline bool is_control(const llama_vocab* vocab, llama_token token) {
  return (llama_vocab_get_attr(vocab, token) & LLAMA_TOKEN_ATTR_CONTROL) != 0;
}

// The texts of the control tokens among `tokens`, in order.
inline std::vector<std::string> control_texts(const llama_vocab* vocab,
                                              const std::vector<llama_token>& tokens) {
  std::vector<std::string> texts;
  for (const llama_token token : tokens) {
    if (is_control(vocab, token)) texts.push_back(llama_vocab_get_text(vocab, token));
  }
  return texts;
}

// `text` without white space (which a vocabulary may add before a text, or a token strip
// beside it) and SentencePiece's space mark U+2581 (which its pieces read back as a space).
inline std::string without_spaces(const std::string& text) {
  const std::string_view space_mark = "\xE2\x96\x81";
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (std::string_view(text).substr(at, space_mark.size()) == space_mark) {
      at += space_mark.size() - 1;
    } else if (text[at] != ' ' && text[at] != '\n' && text[at] != '\t' && text[at] != '\r') {
      bytes += text[at];
    }
  }
  return bytes;
}

// The bytes the tokens stand for, control tokens written out, without white space.
inline std::string bytes_without_spaces(const llama_vocab* vocab,
                                        const std::vector<llama_token>& tokens) {
  std::string bytes;
  for (const llama_token token : tokens) {
    bytes += is_control(vocab, token) ? llama_vocab_get_text(vocab, token)
                                      : token_bytes(vocab, token, true).value_or("?");
  }
  return without_spaces(bytes);
}

}  // namespace karvelo::llama::testing
