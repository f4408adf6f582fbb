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

// Whose refusal of access a 401 or 403 answer is: any hub's, or the Hugging Face endpoint's on
// a search or on one repository, where it tells of its access token (HF_TOKEN).
struct AccessHint {
  enum class Of { kNone, kHuggingFaceSearch, kHuggingFaceRepository };
  Of of = Of::kNone;
  std::string token_withheld{};  // HubSettings::token_withheld
};

// The request of `method` to `url` with `headers` and an optional JSON body (sent with
// "content-type" "application/json"), ended by the call's shutdown. Answers the whole body of a
// 2xx answer, decoded when it came in a content coding (none is asked for). Fails with the
// client's one-line description of a failure, and for any other status with it ("401
// Unauthorized from url (<url>)"), the hub's own text of a JSON answer {"error": "..."} after
// it, and for a 429 when to try again (its Retry-After); for the Hugging Face endpoint a 401
// or 403 adds, when `headers` carried a token, that it was not accepted, when the settings held
// it back, that it is set but was not sent and why, and otherwise that the repository (or, on
// a search, the endpoint) may need an access token (HF_TOKEN).
HubResult<std::string> fetch_hub_answer(const HubCall& call, std::string method, std::string url,
                                        std::vector<net::HttpHeader> headers,
                                        std::optional<std::string> json_body = std::nullopt,
                                        const AccessHint& hint = {});

// The description of a body that did not read as the answer expected from `url`; a web page
// (its first visible character a "<") is said to be one.
HubError undecodable_answer(const std::string& url, std::string_view body,
                            const std::string& reading_failure);

}  // namespace karvelo::hub
