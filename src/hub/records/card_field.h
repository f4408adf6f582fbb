// The readers of a model card's metadata fields. The hub passes a card's metadata on as its
// author wrote it, so a field that the card format allows as a text or as a list of texts
// arrives in either form, and a field of any other form must not refuse the answer that holds
// it: such a value is skipped whole (a malformed JSON text is still refused). Stateless.
#pragma once

#include <string>
#include <vector>

#include "json/source.h"

namespace karvelo::hub::huggingface {

// A text as a list of one text, a list of texts as it is; any other value, a list holding
// anything but texts included, gives an empty list.
std::vector<std::string> read_card_texts(json::Source& src);

// A text as it is; any other value gives an empty text.
std::string read_card_text(json::Source& src);

}  // namespace karvelo::hub::huggingface
