// The prompt tokenised in pieces; see prompt_tokens.h.
#include "llama/prompt_tokens.h"

#include <algorithm>
#include <cctype>

#include "llama/vocab_text.h"

namespace karvelo::llama {
namespace {

// Special-token texts per piece: llama.cpp's pass over them costs their number squared.
constexpr std::size_t kSpecialsPerPiece = 256;
constexpr int32_t kPieceBuffer = 256;

constexpr llama_token_attr kSpecialAttrs = static_cast<llama_token_attr>(
    LLAMA_TOKEN_ATTR_CONTROL | LLAMA_TOKEN_ATTR_USER_DEFINED | LLAMA_TOKEN_ATTR_UNKNOWN);

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One place a special-token text is written in the text.
struct Occurrence {
  std::size_t start;
  std::size_t end;
  std::size_t special;
};

}  // namespace

PromptTokens::PromptTokens(const llama_vocab* vocab) : vocab_(vocab) {
  const enum llama_vocab_type type = ::llama_vocab_type(vocab);
  keeps_text_ =
      type == LLAMA_VOCAB_TYPE_SPM || type == LLAMA_VOCAB_TYPE_BPE || type == LLAMA_VOCAB_TYPE_RWKV;
  const int32_t count = llama_vocab_n_tokens(vocab);
  char piece[kPieceBuffer];
  for (llama_token token = 0; token < count; ++token) {
    const int32_t n = llama_token_to_piece(vocab, token, piece, kPieceBuffer, 0, true);
    longest_piece_ =
        std::max<std::size_t>(longest_piece_, static_cast<std::size_t>(n < 0 ? -n : n));
    const llama_token_attr attr = llama_vocab_get_attr(vocab, token);
    if ((attr & kSpecialAttrs) == 0) continue;
    const char* text = llama_vocab_get_text(vocab, token);
    if (text == nullptr || *text == '\0') continue;
    specials_.push_back({text, (attr & LLAMA_TOKEN_ATTR_LSTRIP) != 0});
  }
  // SentencePiece vocabularies may write a space before the text of every call.
  std::string probe;
  for (const llama_token token : llama::tokenize(vocab, "a").value_or(std::vector<llama_token>{})) {
    probe += token_bytes(vocab, token, false).value_or("");
  }
  writes_leading_space_ = probe == " a";
}

std::optional<std::size_t> PromptTokens::max_bytes(std::size_t tokens) const {
  if (!keeps_text_) return std::nullopt;
  return tokens * longest_piece_;
}

std::optional<std::vector<std::size_t>> PromptTokens::cuts(
    std::string_view text, const std::function<bool()>& stopped) const {
  std::vector<Occurrence> found;
  for (std::size_t i = 0; i < specials_.size(); ++i) {
    if (stopped && stopped()) return std::nullopt;
    const std::string& special = specials_[i].text;
    for (std::size_t at = text.find(special); at != std::string_view::npos;
         at = text.find(special, at + 1)) {
      found.push_back({at, at + special.size(), i});
    }
  }
  if (found.size() <= kSpecialsPerPiece) return std::vector<std::size_t>{};
  // By start, the longer first where two start together.
  std::sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  // llama.cpp matches the longest texts first, each from the left: a text that no other one
  // overlaps, except shorter ones inside it, is matched wherever the text is cut, and so is
  // cut there, unless whitespace before it would be stripped or begins it.
  std::vector<std::size_t> cuts;
  std::size_t reach = 0;  // the furthest end of the texts that start before this one
  std::size_t since_cut = 0;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const Occurrence& here = found[k];
    ++since_cut;
    bool alone = here.start > 0 && reach <= here.start && !is_space(text[here.start]) &&
                 !(specials_[here.special].strips_left && is_space(text[here.start - 1]));
    if (k > 0 && found[k - 1].start == here.start) alone = false;  // a longer one starts here
    for (std::size_t next = k + 1; alone && next < found.size() && found[next].start < here.end;
         ++next) {
      alone = found[next].end <= here.end;
    }
    if (alone && since_cut > kSpecialsPerPiece) {
      cuts.push_back(here.start);
      since_cut = 0;
    }
    reach = std::max(reach, here.end);
  }
  return cuts;
}

bool PromptTokens::near_special(std::string_view text, std::size_t at) const {
  for (const Special& special : specials_) {
    const std::size_t size = special.text.size();
    const std::size_t first = at > size ? at - size : 0;
    if (text.substr(first, at + 1 + size - first).find(special.text) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

PromptTokens::Piece PromptTokens::next_piece(std::string_view text, std::size_t from,
                                             std::size_t to) const {
  if (to - from <= kPieceBytes) return {to, to};
  const std::size_t longest = std::min(to, from + 2 * kPieceBytes);
  for (std::size_t at = from + kPieceBytes; at + 1 < longest; ++at) {
    if (text[at] == ' ' && !is_space(text[at - 1]) && !is_space(text[at + 1]) &&
        !near_special(text, at)) {
      // Where llama.cpp writes a space before the text, the next piece leaves this one out.
      return {at, writes_leading_space_ ? at + 1 : at};
    }
  }
  if (longest == to) return {to, to};
  std::size_t at = longest;
  while (at > from + 1 && (is_utf8_continuation(text[at]) || near_special(text, at))) --at;
  return {at, at};
}

PromptTokens::Result PromptTokens::tokenize(std::string_view text,
                                            const std::function<bool()>& stopped) const {
  Result result;
  std::vector<llama_token> tokens;
  std::size_t from = 0;
  std::optional<std::vector<std::size_t>> ends = cuts(text, stopped);
  if (!ends) {
    result.stopped = true;
    return result;
  }
  ends->push_back(text.size());
  for (const std::size_t to : *ends) {
    while (from < to) {
      if (stopped && stopped()) {
        result.stopped = true;
        return result;
      }
      const Piece piece = next_piece(text, from, to);
      const auto piece_tokens = llama::tokenize(vocab_, text.substr(from, piece.end - from));
      if (!piece_tokens) return result;
      tokens.insert(tokens.end(), piece_tokens->begin(), piece_tokens->end());
      from = piece.next;
    }
  }
  result.tokens = std::move(tokens);
  return result;
}

}  // namespace karvelo::llama
