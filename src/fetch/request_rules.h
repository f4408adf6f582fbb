// What fetch_stream accepts of the page's request: header names and values, the method token,
// and the proxy the settings describe. Pure functions: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/fetch_error.h"
#include "fetch/fetch_options.h"
#include "fetch/proxy_config.h"
#include "net/http/http_client.h"

namespace karvelo::fetch {

// The options' headers as the request sends them: names in lower case (two names that differ
// only in case give one header, with one of their values), values byte for byte, an empty
// value sent as an empty header. Refuses a name that is empty, longer than 65535 bytes or
// holds a byte other than a token character or '"'; a value holding a byte 0-8, 10-31 or 127;
// and the headers that belong to the client (host, content-length, transfer-encoding,
// connection, keep-alive, te, trailer, upgrade, expect, proxy-*). A refusal names the header,
// never its value.
FetchResult<std::vector<net::HttpHeader>> request_headers(const HeaderMap& headers);

// Whether `method` is an HTTP method token: GET, POST, PUT, DELETE, HEAD, OPTIONS, CONNECT,
// PATCH, TRACE in upper case, or any other text of letters, digits and ! * + - . ^ _ ` | ~.
bool is_method_token(std::string_view method);

// The proxy the settings apply: when "enabled" is true and "protocol", "server" and "port" are
// present, http:// or https://, the server, ":" and the port as written; Basic credentials when
// the username is not empty (an absent password is the empty one); the "noProxy" entries cut at
// commas and trimmed. Nothing otherwise.
std::optional<net::HttpProxy> settings_proxy(const Config& config);

}  // namespace karvelo::fetch
