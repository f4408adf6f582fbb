// Where a model download goes and what it sends: an address on Hugging Face's own origin
// (https://huggingface.co) is fetched from the configured HF_ENDPOINT with the same path and
// query, and so is one on the public mirror's (https://hf-mirror.com) when HF_ENDPOINT is set;
// one on ModelScope's (https://modelscope.cn, https://www.modelscope.cn) from
// MODELSCOPE_ENDPOINT; every other address as it is given. Only a request to the Hugging Face
// endpoint's own origin carries the token; a redirect to another origin never does (the HTTP
// client drops it there). Pure functions of their arguments; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "hub/hub_error.h"
#include "hub/hub_settings.h"
#include "net/http/http_client.h"

namespace karvelo::hub {

struct DownloadTarget {
  std::string url;
  std::vector<net::HttpHeader> headers;  // the token's Authorization, or none
  bool operator==(const DownloadTarget&) const = default;
};

// The request for `address` under `settings`. An address that is no URL is kept as it is (the
// HTTP client reports it). Fails, naming the variable, when the address is on a hub's own
// origin and the endpoint it would go to is not one a hub request may use (checked_endpoint).
HubResult<DownloadTarget> download_target(const HubSettings& settings, const std::string& address);

}  // namespace karvelo::hub
