// The pre-tokeniser: splits text into the pieces that byte-pair merging works on, with the
// encoding's regular expression run by PCRE2 (UTF and UCP, JIT-compiled when PCRE2 has a
// JIT). A PreTokenizer is read-only once built and may be shared by threads; a PieceCursor
// holds per-match state and belongs to one thread at a time.
#pragma once

#include <memory>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace karvelo::tokenizer {

class PreTokenizer {
 public:
  // Compiles `pattern`. Throws TokenizerError carrying PCRE2's account when it refuses the
  // pattern.
  explicit PreTokenizer(std::string_view pattern);

 private:
  friend class PieceCursor;
  struct CodeFree {
    void operator()(pcre2_real_code_8* code) const;
  };
  std::unique_ptr<pcre2_real_code_8, CodeFree> code_;
};

// Walks the pieces of one text after another. The text must be well-formed UTF-8 (it is not
// checked again) and must outlive its walk.
class PieceCursor {
 public:
  // Throws TokenizerError when PCRE2 cannot allocate its match data.
  explicit PieceCursor(const PreTokenizer& pre_tokenizer);

  // Starts over on `text`, matched as a text of its own (nothing before or after it is seen).
  void reset(std::string_view text);

  // Sets `piece` to the next piece and answers true, or answers false after the last one.
  // Text that the pattern does not match is skipped, as tiktoken does. Throws TokenizerError
  // when PCRE2 gives up on a match (a resource limit).
  bool next(std::string_view& piece);

 private:
  struct MatchDataFree {
    void operator()(pcre2_real_match_data_8* match_data) const;
  };
  const PreTokenizer& pre_tokenizer_;
  std::unique_ptr<pcre2_real_match_data_8, MatchDataFree> match_data_;
  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace karvelo::tokenizer
