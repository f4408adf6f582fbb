// Reading the fetch options; see fetch_options.h.
#include "fetch/fetch_options.h"

#include "json/parse.h"

namespace karvelo::json {

fetch::HeaderMap json_read(For<fetch::HeaderMap>, Source& src) {
  // Tested before begin_object so that an array or a string is refused with "a map" as the
  // expected form.
  if (src.peek() != Kind::kObject) src.fail_type("a map");
  src.begin_object();
  fetch::HeaderMap headers;
  while (const auto key = src.next_key()) {
    std::string name(*key);
    // Keys match byte for byte, so "Accept" and "accept" both stay here as separate entries;
    // request_headers merges them later.
    headers.insert_or_assign(std::move(name), read<std::string>(src));
  }
  return headers;
}

}  // namespace karvelo::json

namespace karvelo::fetch {

FetchResult<FetchOptions> read_fetch_options(std::string_view options_text) {
  auto options = json::parse<FetchOptions>(options_text);
  if (!options) return app::pass_up<FetchError>(options.error());
  return std::move(options).value();
}

}  // namespace karvelo::fetch
