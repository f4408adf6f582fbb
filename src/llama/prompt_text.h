// A rendered chat prompt: its text, and which of its bytes are not the template's own. The
// template's own text (its literals, the begin and end texts and the page's roles) is read for
// special-token texts; everything else (what came from a content, and whatever the template
// made of it) is read as plain text, so a message can never write a control token. A plain
// value.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace karvelo::llama {

// The bytes [start, end) of a prompt's text.
struct TextSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

struct PromptText {
  std::string text;
  // The spans of `text` that are not the template's own, in order, apart and not empty.
  std::vector<TextSpan> from_messages;
};

}  // namespace karvelo::llama
