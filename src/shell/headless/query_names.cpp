// The query's names; see query_names.h.
#include "shell/headless/query_names.h"

#include <algorithm>
#include <string>

#include "text/percent_decode.h"

namespace karvelo::shell {

// Cuts the query at each "&" and compares the decoded text before the pair's first "=" with
// `name`.
std::size_t pairs_named(std::string_view query, std::string_view name) {
  std::size_t count = 0;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    std::string raw(pair.substr(0, std::min(pair.find('='), pair.size())));
    // Done before percent-decoding, so that a "%2B" still comes out as a real plus.
    std::ranges::replace(raw, '+', ' ');
    if (text::percent_decode(raw) == name) ++count;
    query.remove_prefix(std::min(end + 1, query.size()));
  }
  return count;
}

}  // namespace karvelo::shell
