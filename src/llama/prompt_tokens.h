// Tokenising a prompt of any length without holding a run for good. llama.cpp's tokenizer finds
// the special-token texts written in a prompt with a pass whose cost grows with the square of
// their number (a megabyte of "<s>" takes minutes), and cannot be interrupted. PromptTokens
// bounds the prompt's bytes by what the context can hold, and hands llama.cpp the prompt in
// pieces that each hold a bounded number of special-token texts, cut just before a special-token
// text where llama.cpp would cut it too, so that the tokens are the ones of one call. Its
// tokenizers also take time that grows with the square of a run of text without a split point
// (a megabyte of one letter takes minutes), so a piece is also cut once it is longer than
// kPieceBytes: before the next lone space between two words (where the pre-tokenizers split and
// SentencePiece begins a word, so the tokens stay those of one call), or, in a run without one,
// at a character boundary at twice that length (where the tokens may differ from one call's, the
// bytes they stand for do not, but for a vocabulary that writes a space before every text, which
// reads one more space there). The stop test is polled between pieces. Built once per model;
// reads the vocabulary only, so any thread may use it.
#pragma once

#include <llama.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::llama {

class PromptTokens {
 public:
  static constexpr std::size_t kPieceBytes = 1024;

  explicit PromptTokens(const llama_vocab* vocab);

  // The most bytes a text of fewer than `tokens` tokens can have: each token stands for at most
  // the longest piece of the vocabulary. Nothing for a vocabulary whose tokenizer may drop or
  // fold text (WordPiece, Unigram and the others besides SentencePiece, BPE and RWKV).
  std::optional<std::size_t> max_bytes(std::size_t tokens) const;

  // The tokens of `text`, as tokenize() of vocab_text.h gives them; `stopped` set when the
  // stop test answered true between two pieces, no tokens when llama.cpp cannot tokenise one.
  struct Result {
    std::optional<std::vector<llama_token>> tokens;
    bool stopped = false;
  };
  Result tokenize(std::string_view text, const std::function<bool()>& stopped) const;

 private:
  struct Special {
    std::string text;
    bool strips_left;  // the tokenizer drops the whitespace before it
  };
  // The offsets where the text may be cut: just before a special-token text that nothing else
  // overlaps, with at least kSpecialsPerPiece special-token texts between two cuts. Nothing
  // when `stopped` answered true.
  std::optional<std::vector<std::size_t>> cuts(std::string_view text,
                                               const std::function<bool()>& stopped) const;

  // Where the piece of [from, to) that starts at `from` ends, and where the next one starts.
  struct Piece {
    std::size_t end;
    std::size_t next;
  };
  Piece next_piece(std::string_view text, std::size_t from, std::size_t to) const;
  // Whether a special-token text covers a byte of text[at - 1, at + 2).
  bool near_special(std::string_view text, std::size_t at) const;

  const llama_vocab* vocab_;
  std::vector<Special> specials_;
  std::size_t longest_piece_ = 1;
  bool keeps_text_ = false;
  bool writes_leading_space_ = false;  // llama.cpp begins the text of each call with a space
};

}  // namespace karvelo::llama
