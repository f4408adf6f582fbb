// Bytes with their marks; see marked_text.h.
#include "llama/marked_text.h"

#include "llama/template_budget.h"

namespace karvelo::llama {

// Keeps bytes and marks in two strings of equal length, extended together so one index serves
// both; to_string regroups them into parts.
MarkedText::MarkedText(const jinja::string& text) {
  for (const jinja::string_part& part : text.parts) append(part.val, !is_template_text(part));
}

void MarkedText::push_back(MarkedByte byte) {
  text_.push_back(byte.byte);
  from_content_.push_back(byte.from_content ? '\1' : '\0');
}

void MarkedText::append(std::string_view bytes, bool from_content) {
  text_.append(bytes);
  from_content_.append(bytes.size(), from_content ? '\1' : '\0');
}

// Needs from <= to: to - from is an unsigned count and would wrap.
void MarkedText::append(const MarkedText& other, std::size_t from, std::size_t to) {
  text_.append(other.text_, from, to - from);
  from_content_.append(other.from_content_, from, to - from);
}

jinja::string MarkedText::to_string() const {
  count_template_bytes(text_.size());
  jinja::string result;
  std::size_t start = 0;
  // Runs one step past the last byte to close the final run: template "ab" then content "c" gives
  // {true, "ab"} at 2 and {false, "c"} at 3.
  for (std::size_t at = 1; at <= text_.size(); ++at) {
    if (at == text_.size() || from_content_[at] != from_content_[start]) {
      result.parts.push_back({from_content_[start] == 0, text_.substr(start, at - start)});
      start = at;
    }
  }
  if (result.parts.empty()) result.parts.push_back({false, ""});
  return result;
}

}  // namespace karvelo::llama
