// The settings of the hub client, read from the process environment, never from the page:
// the Hugging Face API base address (HF_ENDPOINT), its access token (HF_TOKEN) and the
// ModelScope API base address (MODELSCOPE_ENDPOINT), the names that the hubs' own tools read.
// Read once, on first use, from any thread; the token is never printed or logged.
#pragma once

#include <string>
#include <string_view>

#include "hub/hub_error.h"

namespace karvelo::hub {

inline constexpr std::string_view kDefaultHuggingFaceEndpoint = "https://huggingface.co";
inline constexpr std::string_view kDefaultModelScopeEndpoint = "https://www.modelscope.cn";

struct HubSettings {
  std::string huggingface_endpoint;  // scheme and host (and port), no trailing "/"
  std::string huggingface_token;     // empty: no Authorization header is sent
  std::string modelscope_endpoint;

  // From the environment; an unset or empty variable gives the default.
  static HubSettings from_environment();
};

// The settings of this process, read on the first call.
const HubSettings& hub_settings();

// `endpoint` when it is an https address, or an http address of a loopback host (tests);
// otherwise fails with a text naming the variable `variable` (the address itself is shown).
HubResult<std::string> checked_endpoint(std::string_view variable, const std::string& endpoint);

}  // namespace karvelo::hub
