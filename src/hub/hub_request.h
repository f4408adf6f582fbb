// One request to a hub's API: sent with the client's defaults (redirects up to ten, the
// system's proxy variables, no user agent), limited to 60 s in total and a 256 MiB answer,
// and read whole; the application's shutdown ends it within a second, as a failure. Blocks the
// calling thread; calls share nothing.
#pragma once

#include <stop_token>
#include <string>

#include "app/app_handle.h"
#include "hub/hub_error.h"
#include "net/http/http_client.h"

namespace karvelo::hub {

// What a hub request is sent with: the token that ends it and the client's test seams.
struct HubCall {
  std::stop_token shutdown{};
  net::HttpTestSeams seams{};

  // A command's call: the application's shutdown and its test seams.
  static HubCall of(app::AppHandle& handle);
};

// The request of `method` to `url` with `headers` and an optional JSON body (sent with
// "content-type" "application/json"), ended by the call's shutdown. Answers the whole body
// whatever the status code; fails with the client's one-line description of the failure.
HubResult<std::string> fetch_hub_answer(const HubCall& call, std::string method, std::string url,
                                        std::vector<net::HttpHeader> headers,
                                        std::optional<std::string> json_body = std::nullopt);

// The description of a body that did not read as the answer expected from `url`.
HubError undecodable_answer(const std::string& url, const std::string& reading_failure);

}  // namespace karvelo::hub
