// The settings of the hub client, read from the process environment, never from the page:
// the Hugging Face API base address (HF_ENDPOINT), its access token (HF_TOKEN) and the
// ModelScope API base address (MODELSCOPE_ENDPOINT), the names that the hubs' own tools read.
// The token goes only to an endpoint that the same source chose: when a .env set one of
// HF_ENDPOINT and HF_TOKEN and the environment the other (or two .env files each one), the
// token is left out and standard error says why. Kept in the application's managed state, read
// from the environment on first use unless the application (a test) registered its own; safe
// from any thread. The token is never printed or logged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "hub/hub_error.h"
#include "net/http/http_client.h"

namespace karvelo::hub {

inline constexpr std::string_view kDefaultHuggingFaceEndpoint = "https://huggingface.co";
inline constexpr std::string_view kDefaultModelScopeEndpoint = "https://www.modelscope.cn";

struct HubSettings {
  std::string huggingface_endpoint;  // scheme and host (and port), no trailing "/"
  std::string huggingface_token;     // empty: no Authorization header is sent
  std::string modelscope_endpoint;
  // Why HF_TOKEN, though set, is not sent ("it comes from the environment, while HF_ENDPOINT
  // comes from /p/.env"); empty when it is sent or not set.
  std::string token_withheld{};

  // From the environment; an unset or empty variable gives the default. A token whose source
  // is not the endpoint's (the default endpoint aside) is left out, with a line on standard
  // error naming both sources; so is one with a blank or a control character, which no header
  // line can carry.
  static HubSettings from_environment();
};

// The header that carries the Hugging Face token: "Authorization: Bearer <token>", or none
// without a token.
std::vector<net::HttpHeader> huggingface_authorization(const HubSettings& settings);

// The application's settings: those of its managed state, registered there from the
// environment by the first call when it holds none.
std::shared_ptr<const HubSettings> hub_settings(app::AppHandle& handle);

// `endpoint` when it is an https address, or an http address of a loopback host (tests; any
// host the no-proxy rule reaches directly, net::is_loopback_host) without user information;
// otherwise fails with a text naming the variable `variable` (the address itself is shown).
HubResult<std::string> checked_endpoint(std::string_view variable, const std::string& endpoint);

}  // namespace karvelo::hub
