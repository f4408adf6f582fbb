// The stop list; see stop_tokens.h.
#include "llama/stop_tokens.h"

#include <string_view>
#include <unordered_set>

#include "app/console.h"
#include "llama/failure.h"
#include "llama/vocab_text.h"
#include "text/decimal.h"

namespace karvelo::llama {

// Marks stop tokens in one flag per vocabulary id, so that contains() needs only a bounds check
// and a lookup. The tokens of a string are marked singly, not as a sequence: a stop string of
// three tokens gives three stops.
std::optional<StopTokens> StopTokens::of(const llama_vocab* vocab, llama_token eos,
                                         const std::vector<std::string>& stops,
                                         const std::function<bool()>& stopped) {
  StopTokens list;
  list.member_.assign(static_cast<std::size_t>(llama_vocab_n_tokens(vocab)), false);
  const auto add = [&list](llama_token token) {
    // A negative eos, such as llama.cpp's null token -1, would index outside member_, so it is
    // dropped.
    if (token < 0 || static_cast<std::size_t>(token) >= list.member_.size()) return false;
    const bool added = !list.member_[static_cast<std::size_t>(token)];
    list.member_[static_cast<std::size_t>(token)] = true;
    return added;
  };
  add(eos);
  // The views point into the strings of stops, which stay in place for the whole loop.
  std::unordered_set<std::string_view> seen;
  for (const std::string& stop : stops) {
    if (stop.empty() || !seen.insert(stop).second) continue;
    if (stopped && stopped()) return std::nullopt;
    const auto tokens = tokenize(vocab, stop);
    if (!tokens) throw Failure("failed to tokenize " + stop);
    for (const llama_token token : *tokens) {
      if (add(token)) app::eprint_line("stop_token " + text::decimal(token));
    }
  }
  return list;
}

bool StopTokens::contains(llama_token token) const {
  return token >= 0 && static_cast<std::size_t>(token) < member_.size() &&
         member_[static_cast<std::size_t>(token)];
}

}  // namespace karvelo::llama
