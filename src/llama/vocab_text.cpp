// Tokenisation and token pieces over llama.cpp's vocabulary; see vocab_text.h.
#include "llama/vocab_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "json/utf8.h"

namespace karvelo::llama {
namespace {

// Size of the first try in token_bytes; a longer piece costs a second call.
constexpr int32_t kFirstPieceBuffer = 8;

}  // namespace

std::optional<std::vector<llama_token>> tokenize(const llama_vocab* vocab, std::string_view text,
                                                 SpecialTexts specials) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  const auto length = static_cast<int32_t>(text.size());
  const bool parse_special = specials == SpecialTexts::kParsed;
  // A first guess of one token per two bytes, at least 8. When it is too small, llama_tokenize
  // answers the needed count as a negative number, and the second call uses exactly that.
  std::vector<llama_token> tokens(std::max<std::size_t>(8, text.size() / 2));
  int32_t n = llama_tokenize(vocab, text.data(), length, tokens.data(),
                             static_cast<int32_t>(tokens.size()), false, parse_special);
  // The lowest int32_t signals an overflow, not a count, and negating it would itself overflow.
  if (n < 0 && n != std::numeric_limits<int32_t>::min()) {
    tokens.resize(static_cast<std::size_t>(-n));
    n = llama_tokenize(vocab, text.data(), length, tokens.data(),
                       static_cast<int32_t>(tokens.size()), false, parse_special);
  }
  if (n < 0) return std::nullopt;
  tokens.resize(static_cast<std::size_t>(n));
  return tokens;
}

std::optional<std::string> token_bytes(const llama_vocab* vocab, llama_token token, bool special) {
  // Checked first, so that no id outside the vocabulary reaches the attribute lookup.
  if (token < 0 || token >= llama_vocab_n_tokens(vocab)) return std::nullopt;
  if (token == llama_vocab_nl(vocab)) return std::string("\n");
  const llama_token_attr attr = llama_vocab_get_attr(vocab, token);
  // UNDEFINED is zero, which no bit test can detect, hence the comparison.
  if (attr == LLAMA_TOKEN_ATTR_UNDEFINED ||
      (attr & (LLAMA_TOKEN_ATTR_UNKNOWN | LLAMA_TOKEN_ATTR_UNUSED)) != 0) {
    return std::string();
  }
  if ((attr & LLAMA_TOKEN_ATTR_CONTROL) != 0 &&
      (token == llama_vocab_bos(vocab) || token == llama_vocab_eos(vocab))) {
    return std::string();
  }
  std::string piece(kFirstPieceBuffer, '\0');
  int32_t n = llama_token_to_piece(vocab, token, piece.data(), kFirstPieceBuffer, 0, special);
  if (n < 0) {
    piece.resize(static_cast<std::size_t>(-n));
    n = llama_token_to_piece(vocab, token, piece.data(), -n, 0, special);
  }
  // An empty piece counts as a failure here, unlike the empty string returned above for tokens
  // that are meant to show nothing.
  if (n <= 0) return std::nullopt;
  piece.resize(static_cast<std::size_t>(n));
  return piece;
}

std::optional<std::string> token_text(const llama_vocab* vocab, llama_token token, bool special) {
  auto bytes = token_bytes(vocab, token, special);
  // A token may hold just part of a multi-byte character, as byte-fallback tokens do; callers
  // joining such pieces need token_bytes.
  if (bytes && json::find_utf8_fault(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace karvelo::llama
