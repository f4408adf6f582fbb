// The hub client's settings; see hub_settings.h.
#include "hub/hub_settings.h"

#include <cstdlib>

namespace karvelo::hub {
namespace {

std::string variable_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  std::string text = value && *value ? value : std::string(fallback);
  while (text.ends_with('/')) text.pop_back();
  return text;
}

// Whether the authority of an http address (after "http://") names a loopback host.
bool loopback_authority(std::string_view rest) {
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (authority == host || (authority.starts_with(host) && authority[host.size()] == ':')) {
      return true;
    }
  }
  return false;
}

}  // namespace

HubSettings HubSettings::from_environment() {
  HubSettings settings;
  settings.huggingface_endpoint = variable_or("HF_ENDPOINT", kDefaultHuggingFaceEndpoint);
  const char* token = std::getenv("HF_TOKEN");
  settings.huggingface_token = token ? token : "";
  settings.modelscope_endpoint = variable_or("MODELSCOPE_ENDPOINT", kDefaultModelScopeEndpoint);
  return settings;
}

std::shared_ptr<const HubSettings> hub_settings(app::AppHandle& handle) {
  if (auto settings = handle.state().get<HubSettings>()) return settings;
  // Two first calls at once both read the environment; the first to register wins.
  handle.state().manage(std::make_shared<HubSettings>(HubSettings::from_environment()));
  return handle.state().get<HubSettings>();
}

HubResult<std::string> checked_endpoint(std::string_view variable, const std::string& endpoint) {
  const std::string_view text = endpoint;
  if (text.starts_with("https://") ||
      (text.starts_with("http://") && loopback_authority(text.substr(7)))) {
    return endpoint;
  }
  return HubError(std::string(variable) + " must be an https address (http only for a loopback " +
                  "host): " + endpoint);
}

}  // namespace karvelo::hub
