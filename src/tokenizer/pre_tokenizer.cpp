// The PCRE2 pre-tokeniser; see pre_tokenizer.h. The compiled pattern is shared read-only;
// each cursor has its own match data.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "tokenizer/pre_tokenizer.h"

#include <pcre2.h>

#include <string>

#include "tokenizer/tokenizer_error.h"

namespace karvelo::tokenizer {
namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// Moves past one UTF-8 character of well-formed `text` from `position`.
std::size_t after_character(std::string_view text, std::size_t position) {
  ++position;
  while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) {
    ++position;
  }
  return position;
}

}  // namespace

void PreTokenizer::CodeFree::operator()(pcre2_code* code) const { pcre2_code_free(code); }

PreTokenizer::PreTokenizer(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                            PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr));
  if (!code_) {
    throw TokenizerError("the pre-tokenizer pattern is refused at offset " +
                         std::to_string(error_offset) + ": " + pcre2_message(error));
  }
  // Without a JIT (PCRE2 built without one, or a platform it does not cover) the interpreter
  // gives the same matches, only slower.
  pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);
}

void PieceCursor::MatchDataFree::operator()(pcre2_match_data* match_data) const {
  pcre2_match_data_free(match_data);
}

PieceCursor::PieceCursor(const PreTokenizer& pre_tokenizer)
    : pre_tokenizer_(pre_tokenizer),
      match_data_(pcre2_match_data_create_from_pattern(pre_tokenizer.code_.get(), nullptr)) {
  if (!match_data_) throw TokenizerError("PCRE2 cannot allocate match data");
}

void PieceCursor::reset(std::string_view text) {
  text_ = text;
  position_ = 0;
}

bool PieceCursor::next(std::string_view& piece) {
  while (position_ < text_.size()) {
    const int result =
        pcre2_match(pre_tokenizer_.code_.get(), reinterpret_cast<PCRE2_SPTR>(text_.data()),
                    text_.size(), position_, PCRE2_NO_UTF_CHECK, match_data_.get(), nullptr);
    if (result == PCRE2_ERROR_NOMATCH) break;
    if (result < 0) throw TokenizerError("the pre-tokenizer failed: " + pcre2_message(result));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data_.get());
    // An empty match would never move on; step over one character and search again.
    if (ovector[1] == ovector[0]) {
      position_ = after_character(text_, ovector[1]);
      continue;
    }
    piece = text_.substr(ovector[0], ovector[1] - ovector[0]);
    position_ = ovector[1];
    return true;
  }
  position_ = text_.size();
  return false;
}

}  // namespace karvelo::tokenizer
