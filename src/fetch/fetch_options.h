// FetchOptions: the method, headers and body of one fetch_stream request, read from the JSON
// text the page sends as "optionsStr" (an object, or an array of the three values in order).
// Pure reading: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "fetch/fetch_error.h"
#include "json/declared_form.h"

namespace karvelo::fetch {

// Header names as written (compared byte for byte) to their values; no order.
using HeaderMap = std::unordered_map<std::string, std::string>;

}  // namespace karvelo::fetch

namespace karvelo::json {

class Source;

// A JSON object of string values ("invalid type: ..., expected a map" for any other value); a
// name given twice keeps its later value.
fetch::HeaderMap json_read(For<fetch::HeaderMap>, Source& src);

}  // namespace karvelo::json

namespace karvelo::fetch {

struct FetchOptions {
  std::string method;
  HeaderMap headers;
  std::string body;
};

constexpr auto json_record(json::For<FetchOptions>) {
  return json::record("FetchOptions", json::required("method", &FetchOptions::method),
                      json::required("headers", &FetchOptions::headers),
                      json::required("body", &FetchOptions::body));
}

// The record, or the reader's text ("missing field `body` at line 1 column 30").
FetchResult<FetchOptions> read_fetch_options(std::string_view options_text);

}  // namespace karvelo::fetch
