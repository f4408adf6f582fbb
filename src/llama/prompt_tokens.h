// Tokenising a prompt of any length without holding a run for good, with the special-token texts
// that the template wrote read as their tokens and those that came from the messages read as
// text (prompt_text.h). The template's special-token texts are found as llama.cpp's tokenizer
// finds them in one call (the longest first, each from the left, with the whitespace beside
// the ones that strip it dropped), but only where the template wrote every byte of them; the
// text between them is tokenised as plain text. llama.cpp's tokenizer finds
// the special-token texts written in a text (in a plain one, those of user-defined tokens) with
// a pass whose cost grows with the square of their number (a megabyte of "<s>" takes minutes),
// and cannot be interrupted. PromptTokens
// bounds the prompt's bytes by what the context can hold, and hands llama.cpp the prompt in
// pieces that each hold a bounded number of special-token texts, cut just before a special-token
// text where llama.cpp would cut it too, so that the tokens are the ones of one call. Its
// tokenizers also take time that grows with the square of a run of text without a split point
// (a megabyte of one letter takes minutes), so a piece is also cut once it is longer than
// kPieceBytes: before the next lone space between two words (where the pre-tokenizers split and
// SentencePiece begins a word, so the tokens stay those of one call), or, in a run without one,
// at the last token boundary that the tokens of twice that length put kRunMargin bytes or more
// before their end: the tokens before it are those of one call, and the next piece is read on
// from there without the space that a vocabulary may write before every text. The stop test is
// polled between pieces. Made for each prompt from the model's vocabulary, which it only reads,
// so any thread may use it.
#pragma once

#include <llama.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llama/prompt_text.h"

namespace karvelo::llama {

class PromptTokens {
 public:
  static constexpr std::size_t kPieceBytes = 1024;
  // The bytes at the end of a piece cut inside a run whose tokens are read again with the next.
  static constexpr std::size_t kRunMargin = 128;

  explicit PromptTokens(const llama_vocab* vocab);

  // The most bytes a text of fewer than `tokens` tokens can have: each token stands for at most
  // the longest piece of the vocabulary. Nothing for a vocabulary whose tokenizer may drop or
  // fold text (WordPiece, Unigram and the others besides SentencePiece, BPE and RWKV).
  std::optional<std::size_t> max_bytes(std::size_t tokens) const;

  // The tokens of the prompt: as tokenize() of vocab_text.h gives them for a prompt that the
  // template wrote whole, with the special-token texts inside the spans `from_messages` read as
  // text. `stopped` set when the stop test answered true between two pieces, no tokens when
  // llama.cpp cannot tokenise one.
  struct Result {
    std::optional<std::vector<llama_token>> tokens;
    bool stopped = false;
  };
  Result tokenize(const PromptText& prompt, const std::function<bool()>& stopped) const;

 private:
  struct Special {
    std::string text;
    llama_token token;
    bool strips_left;   // the tokenizer drops the whitespace before it
    bool strips_right;  // and after it
    bool in_plain;      // a user-defined token: found in a plain text too
  };
  // A special token of the template, or the bytes [start, end) of plain text.
  struct Fragment {
    std::optional<llama_token> token;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  // The prompt cut at the special-token texts that the template wrote, as llama.cpp's tokenizer
  // cuts a text. Nothing when `stopped` answered true.
  std::optional<std::vector<Fragment>> fragments(const PromptText& prompt,
                                                 const std::function<bool()>& stopped) const;
  // The tokens of the plain text `text`, in pieces, appended to `tokens`; false when llama.cpp
  // cannot tokenise a piece. `stopped` as in tokenize().
  bool tokenize_plain(std::string_view text, std::vector<llama_token>& tokens,
                      const std::function<bool()>& stopped, bool& was_stopped) const;
  // The offsets where a plain text may be cut: just before a user-defined token's text that
  // nothing else overlaps, with at least kSpecialsPerPiece such texts between two cuts. Nothing
  // when `stopped` answered true.
  std::optional<std::vector<std::size_t>> cuts(std::string_view text,
                                               const std::function<bool()>& stopped) const;

  // Where the piece of [from, to) that starts at `from` ends, and where the next one starts;
  // `in_run` when it ends inside a run without a lone space.
  struct Piece {
    std::size_t end;
    std::size_t next;
    bool in_run = false;
  };
  Piece next_piece(std::string_view text, std::size_t from, std::size_t to) const;
  // The plain tokens of `piece`; read on from a piece before it (`reads_on`), without the space
  // that the vocabulary writes before every text.
  std::optional<std::vector<llama_token>> piece_tokens(std::string_view piece, bool reads_on) const;
  // How many of `tokens` (those of `piece`) end at a character boundary at or before `limit`
  // bytes into the piece, and where the last of them ends: nothing when the tokens do not stand
  // for the piece's bytes (and a space that the vocabulary may write first).
  struct Kept {
    std::size_t tokens;
    std::size_t bytes;
  };
  std::optional<Kept> tokens_before(const std::vector<llama_token>& tokens, std::string_view piece,
                                    std::size_t limit) const;
  // Whether a user-defined token's text covers a byte of text[at - 1, at + 2).
  bool near_special(std::string_view text, std::size_t at) const;

  const llama_vocab* vocab_;
  std::vector<Special> specials_;           // in the order llama.cpp's tokenizer looks for them
  std::vector<std::uint32_t> piece_bytes_;  // of each token, control tokens written out
  std::size_t longest_piece_ = 1;
  bool keeps_text_ = false;
  bool writes_leading_space_ = false;  // llama.cpp begins the text of each call with a space
  // Where it does: a text that, written before a piece, takes that space into tokens of its
  // own (nothing when the vocabulary has none).
  std::string read_on_prefix_;
  std::vector<llama_token> read_on_prefix_tokens_;
};

}  // namespace karvelo::llama
