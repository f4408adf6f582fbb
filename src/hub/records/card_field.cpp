// The card field readers; see card_field.h.
#include "hub/records/card_field.h"

namespace karvelo::hub::huggingface {

std::vector<std::string> read_card_texts(json::Source& src) {
  const json::Kind kind = src.peek();
  if (kind == json::Kind::kString) return {std::string(src.read_string())};
  if (kind != json::Kind::kArray) {
    // The value must be consumed even when unwanted, or the source would still stand before it
    // when the enclosing record reads on.
    src.skip_value();
    return {};
  }
  std::vector<std::string> texts;
  bool only_texts = true;
  src.begin_array();
  while (src.next_element()) {
    if (only_texts && src.peek() == json::Kind::kString) {
      texts.emplace_back(src.read_string());
    } else {
      // One element of another kind spoils the list, but the rest is still skipped one by one to
      // reach the array's end: ["a", 1, "b"] gives an empty list.
      only_texts = false;
      src.skip_value();
    }
  }
  if (!only_texts) texts.clear();
  return texts;
}

std::string read_card_text(json::Source& src) {
  if (src.peek() == json::Kind::kString) return std::string(src.read_string());
  src.skip_value();
  return {};
}

}  // namespace karvelo::hub::huggingface
