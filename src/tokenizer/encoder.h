// The p50k_base token encoder behind `count_token`: special tokens, PCRE2 pre-tokeniser and
// byte-pair merging over the ranks compiled into the program. An Encoder is read-only once
// built, so one instance serves every thread at once without a lock; the shared instance is
// built on first use under a one-time initialisation.
//
// Input is UTF-8. Ill-formed bytes never fail: each maximal ill-formed subpart is read as
// U+FFFD, as the WHATWG decoder (JavaScript's TextDecoder) reads it, so the tokens are those
// tiktoken gives for the decoded text. A byte order mark is an ordinary character here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tokenizer/pre_tokenizer.h"
#include "tokenizer/rank_table.h"
#include "tokenizer/tokenizer_error.h"

namespace karvelo::tokenizer {

class Encoder {
 public:
  // Builds the encoder from the compiled-in p50k_base data (about 50,000 ranks). Throws
  // TokenizerError only if that data or PCRE2 is broken.
  Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Answers the tokens of `text` with every special token recognised ("<|endoftext|>"
  // becomes the single token 50256); the empty text has none. Throws TokenizerError only
  // when PCRE2 gives up on a match or a single piece reaches 1 GiB.
  std::vector<std::uint32_t> encode(std::string_view text) const;

  // Answers encode(text).size() without keeping the tokens; fails as encode does.
  std::size_t count(std::string_view text) const;

 private:
  template <typename Sink>
  void encode_into(std::string_view text, Sink& sink) const;

  RankTable ranks_;
  PreTokenizer pre_tokenizer_;
};

// Answers the process-wide encoder, building it on the first call; a thread that calls while
// another builds it waits for that build. If a build throws, the next call tries again.
const Encoder& count_token_encoder();

// count_token_encoder().count(utf8_text): the number of p50k_base tokens, special tokens
// allowed.
std::size_t count_tokens(std::string_view utf8_text);

// count_token_encoder().encode(utf8_text).
std::vector<std::uint32_t> encode(std::string_view utf8_text);

}  // namespace karvelo::tokenizer
