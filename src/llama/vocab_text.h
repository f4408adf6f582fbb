// Between text and tokens over a model's vocabulary: tokenising a text with special-token
// parsing, and the bytes and text of one token. Pure functions of the vocabulary (which
// llama.cpp lets any number of threads read at once).
#pragma once

#include <llama.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::llama {

// How tokenize() reads the special-token texts written in a text: kParsed as their tokens;
// kPlain as text, but for the vocabulary's user-defined tokens, which llama.cpp always reads
// as themselves (control and unknown tokens never come from a plain text).
enum class SpecialTexts { kParsed, kPlain };

// The tokens of `text`, its special-token texts read as `specials` says, no begin token added.
// A NUL byte, or any other control character, is a byte of the text like any other (llama.cpp
// takes the text's length). Nothing for a text longer than 2^31 - 1 bytes, or that llama.cpp
// cannot tokenise.
std::optional<std::vector<llama_token>> tokenize(const llama_vocab* vocab, std::string_view text,
                                                 SpecialTexts specials = SpecialTexts::kParsed);

// The bytes of `token`: "\n" for the vocabulary's newline token; nothing at all for a token
// without attributes, an unknown or unused one, or the begin or end token when it is a control
// token; otherwise its piece from llama_token_to_piece (a byte-fallback token gives its one
// raw byte), with control tokens written out when `special`. Answers nothing for an id outside
// the vocabulary or a piece llama.cpp cannot produce.
std::optional<std::string> token_bytes(const llama_vocab* vocab, llama_token token, bool special);

// token_bytes when they are valid UTF-8, else nothing.
std::optional<std::string> token_text(const llama_vocab* vocab, llama_token token, bool special);

}  // namespace karvelo::llama
