// crawl_url's body: one GET of a web page named in a chat message, answered as its markup
// decoded by the charset the final response declares, or for an HTML page without one the
// charset its meta element declares (a byte-order mark decides over both; UTF-8 by default).
// The body comes decoded from any content coding the client can undo, which the request asks
// for. Never fails: every failure answers the empty text. Bounded: 15 s to
// connect, 60 s in all, a 16 MiB body; only peers that the address policy of the URL permits.
// `end` (the shutdown, the page's closing) ends the call within a second, as a failure;
// `seams` are the application's test seams. Blocks the calling thread; calls share nothing.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "net/http/http_test_seams.h"

namespace karvelo::fetch {

std::string crawl_url(std::string_view url, std::stop_token end = {},
                      const net::HttpTestSeams& seams = {});

}  // namespace karvelo::fetch
