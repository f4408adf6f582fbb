// The p50k_base data compiled into the program: the pre-tokeniser pattern, the special tokens
// and the ordinary tokens with their ranks. The definitions are generated at build time from
// tiktoken's encoders/p50k_base.json (tools/tokenizer/make_p50k_table.mjs); constant data,
// safe to read from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace karvelo::tokenizer::p50k {

struct SpecialToken {
  std::string_view text;
  std::uint32_t rank;
};

// `count` ordinary tokens with the consecutive ranks first, first + 1, ...
struct RankRun {
  std::uint32_t first;
  std::uint32_t count;
};

// The pre-tokeniser pattern in PCRE2 syntax, to be compiled with UTF and UCP.
extern const std::string_view kPattern;
extern const std::span<const SpecialToken> kSpecialTokens;
extern const std::span<const RankRun> kRankRuns;
// Every ordinary token as one length byte followed by its bytes, in the order of kRankRuns.
extern const std::string_view kTokenBytes;

}  // namespace karvelo::tokenizer::p50k
