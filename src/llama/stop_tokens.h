// The stop list of a generation: its end token and the tokens of the model's stop strings, any
// one of which ends the reply. Built once per run from MODEL.json's "params" "stop", which may
// hold any number of strings: each distinct one is tokenised once, and the stop test is polled
// between them. A plain value once built; safe to read from any thread.
#pragma once

#include <llama.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace karvelo::llama {

class StopTokens {
 public:
  // The list of `eos` and the tokens of each non-empty string of `stops`. Prints "stop_token "
  // and the id on standard error for each token the first time the list gains it. Nothing when
  // `stopped` answered true; throws Failure when a string cannot be tokenised.
  static std::optional<StopTokens> of(const llama_vocab* vocab, llama_token eos,
                                      const std::vector<std::string>& stops,
                                      const std::function<bool()>& stopped);

  bool contains(llama_token token) const;

 private:
  std::vector<bool> member_;  // by token id
};

}  // namespace karvelo::llama
