// The one error type of the tokenizer layer. Thrown only when the compiled-in data or the
// regular-expression engine lets the encoder down; ordinary text never causes it.
#pragma once

#include <stdexcept>

namespace karvelo::tokenizer {

class TokenizerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace karvelo::tokenizer
