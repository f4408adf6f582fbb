// The prompt tokenised in pieces; see prompt_tokens.h.
#include "llama/prompt_tokens.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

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
  std::vector<llama_token> special_tokens;
  piece_bytes_.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (llama_token token = 0; token < count; ++token) {
    const int32_t n = llama_token_to_piece(vocab, token, piece, kPieceBuffer, 0, true);
    piece_bytes_.push_back(static_cast<std::uint32_t>(n < 0 ? -n : n));
    longest_piece_ = std::max<std::size_t>(longest_piece_, piece_bytes_.back());
    if ((llama_vocab_get_attr(vocab, token) & kSpecialAttrs) != 0) special_tokens.push_back(token);
  }
  // The order of llama.cpp's tokenizer: the same sort of the same list, so that texts of one
  // length are tried in the same order too.
  const auto text_of = [vocab](llama_token token) {
    const char* text = llama_vocab_get_text(vocab, token);
    return std::string_view(text == nullptr ? "" : text);
  };
  std::sort(special_tokens.begin(), special_tokens.end(), [&text_of](llama_token a, llama_token b) {
    return text_of(a).size() > text_of(b).size();
  });
  for (const llama_token token : special_tokens) {
    const std::string_view text = text_of(token);
    if (text.empty()) continue;
    const llama_token_attr attr = llama_vocab_get_attr(vocab, token);
    specials_.push_back({std::string(text), token, (attr & LLAMA_TOKEN_ATTR_LSTRIP) != 0,
                         (attr & LLAMA_TOKEN_ATTR_RSTRIP) != 0,
                         (attr & (LLAMA_TOKEN_ATTR_CONTROL | LLAMA_TOKEN_ATTR_UNKNOWN)) == 0});
  }
  // SentencePiece vocabularies may write a space before the text of every call.
  std::string probe;
  for (const llama_token token : llama::tokenize(vocab, "a").value_or(std::vector<llama_token>{})) {
    probe += token_bytes(vocab, token, false).value_or("");
  }
  writes_leading_space_ = probe == " a";
  // A control byte is a byte token of its own, which no token joins to its neighbours: written
  // before a piece, it takes the leading space with it.
  if (writes_leading_space_) {
    const std::string prefix = "\x01";
    std::optional<std::vector<llama_token>> tokens = llama::tokenize(vocab, prefix);
    if (tokens && !tokens->empty()) {
      read_on_prefix_ = prefix;
      read_on_prefix_tokens_ = std::move(*tokens);
    }
  }
}

std::optional<std::size_t> PromptTokens::max_bytes(std::size_t tokens) const {
  if (!keeps_text_) return std::nullopt;
  return tokens * longest_piece_;
}

std::optional<std::vector<std::size_t>> PromptTokens::cuts(
    std::string_view text, const std::function<bool()>& stopped) const {
  std::vector<Occurrence> found;
  for (std::size_t i = 0; i < specials_.size(); ++i) {
    if (!specials_[i].in_plain) continue;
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
    if (!special.in_plain) continue;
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
  return {at, at, true};
}

std::optional<std::vector<llama_token>> PromptTokens::piece_tokens(std::string_view piece,
                                                                   bool reads_on) const {
  if (reads_on && !read_on_prefix_.empty()) {
    std::string text = read_on_prefix_;
    text.append(piece);
    std::optional<std::vector<llama_token>> tokens =
        llama::tokenize(vocab_, text, SpecialTexts::kPlain);
    const auto& prefix = read_on_prefix_tokens_;
    if (tokens && tokens->size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), tokens->begin())) {
      tokens->erase(tokens->begin(), tokens->begin() + static_cast<std::ptrdiff_t>(prefix.size()));
      return tokens;
    }
    // Joined to the piece after all: the piece alone, with the space written before it.
  }
  return llama::tokenize(vocab_, piece, SpecialTexts::kPlain);
}

std::optional<PromptTokens::Kept> PromptTokens::tokens_before(
    const std::vector<llama_token>& tokens, std::string_view piece, std::size_t limit) const {
  const std::size_t size = piece.size();
  std::vector<std::size_t> ends;
  ends.reserve(tokens.size());
  std::size_t total = 0;
  for (const llama_token token : tokens) {
    if (token < 0 || static_cast<std::size_t>(token) >= piece_bytes_.size()) return std::nullopt;
    total += piece_bytes_[static_cast<std::size_t>(token)];
    ends.push_back(total);
  }
  // The space that the vocabulary may have written first.
  if (total < size || total > size + (writes_leading_space_ ? 1 : 0)) return std::nullopt;
  const std::size_t lead = total - size;
  Kept kept{0, 0};
  for (std::size_t i = 0; i < ends.size() && ends[i] - lead <= limit; ++i) {
    // A byte-level token may end inside a character, where the next piece cannot begin.
    if (!is_utf8_continuation(piece[ends[i] - lead])) kept = {i + 1, ends[i] - lead};
  }
  return kept;
}

std::optional<std::vector<PromptTokens::Fragment>> PromptTokens::fragments(
    const PromptText& prompt, const std::function<bool()>& stopped) const {
  const std::string_view text = prompt.text;
  const std::vector<TextSpan>& spans = prompt.from_messages;
  // The first place of `special` in text[from, to) that the template wrote whole.
  const auto find_written = [&](const std::string& special, std::size_t from, std::size_t to) {
    const std::string_view area = text.substr(0, to);
    for (std::size_t at = area.find(special, from); at != std::string_view::npos;
         at = area.find(special, at + 1)) {
      const auto span = std::upper_bound(
          spans.begin(), spans.end(), at,
          [](std::size_t offset, const TextSpan& message) { return offset < message.end; });
      if (span == spans.end() || span->start >= at + special.size()) return at;
    }
    return std::string_view::npos;
  };
  std::vector<Fragment> fragments;
  if (!text.empty()) fragments.push_back({std::nullopt, 0, text.size()});
  for (const Special& special : specials_) {
    if (stopped && stopped()) return std::nullopt;
    std::vector<Fragment> cut;
    cut.reserve(fragments.size());
    for (const Fragment& fragment : fragments) {
      if (fragment.token) {
        cut.push_back(fragment);
        continue;
      }
      std::size_t start = fragment.start;
      for (std::size_t at = find_written(special.text, start, fragment.end);
           at != std::string_view::npos; at = find_written(special.text, start, fragment.end)) {
        std::size_t left_end = at;
        while (special.strips_left && left_end > start && is_space(text[left_end - 1])) {
          --left_end;
        }
        if (left_end > start) cut.push_back({std::nullopt, start, left_end});
        cut.push_back({special.token, at, at + special.text.size()});
        start = at + special.text.size();
        while (special.strips_right && start < fragment.end && is_space(text[start])) ++start;
      }
      if (start < fragment.end) cut.push_back({std::nullopt, start, fragment.end});
    }
    fragments = std::move(cut);
  }
  return fragments;
}

bool PromptTokens::tokenize_plain(std::string_view text, std::vector<llama_token>& tokens,
                                  const std::function<bool()>& stopped, bool& was_stopped) const {
  std::optional<std::vector<std::size_t>> ends = cuts(text, stopped);
  if (!ends) {
    was_stopped = true;
    return false;
  }
  ends->push_back(text.size());
  std::size_t from = 0;
  bool reads_on = false;  // the piece goes on with a run that the last one cut
  for (const std::size_t to : *ends) {
    while (from < to) {
      if (stopped && stopped()) {
        was_stopped = true;
        return false;
      }
      const Piece piece = next_piece(text, from, to);
      const std::string_view bytes = text.substr(from, piece.end - from);
      const std::optional<std::vector<llama_token>> got = piece_tokens(bytes, reads_on);
      if (!got) return false;
      if (piece.in_run) {
        // Cut inside the run: the tokens far enough from the piece's end are those of one call.
        const std::optional<Kept> kept =
            tokens_before(*got, bytes, bytes.size() - std::min(bytes.size(), kRunMargin));
        if (kept && kept->bytes > 0) {
          tokens.insert(tokens.end(), got->begin(),
                        got->begin() + static_cast<std::ptrdiff_t>(kept->tokens));
          from += kept->bytes;
          reads_on = true;
          continue;
        }
      }
      tokens.insert(tokens.end(), got->begin(), got->end());
      from = piece.next;
      reads_on = piece.in_run;
    }
  }
  return true;
}

PromptTokens::Result PromptTokens::tokenize(const PromptText& prompt,
                                            const std::function<bool()>& stopped) const {
  Result result;
  const std::optional<std::vector<Fragment>> parts = fragments(prompt, stopped);
  if (!parts) {
    result.stopped = true;
    return result;
  }
  std::vector<llama_token> tokens;
  const std::string_view text = prompt.text;
  for (const Fragment& part : *parts) {
    if (part.token) {
      tokens.push_back(*part.token);
    } else if (!tokenize_plain(text.substr(part.start, part.end - part.start), tokens, stopped,
                               result.stopped)) {
      return result;
    }
  }
  result.tokens = std::move(tokens);
  return result;
}

}  // namespace karvelo::llama
