// The hub client's settings; see hub_settings.h.
#include "hub/hub_settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/console.h"
#include "app/dotenv.h"
#include "net/http/direct_hosts.h"
#include "net/url/url.h"

namespace karvelo::hub {
namespace {

std::string variable_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  std::string text = value && *value ? value : std::string(fallback);
  while (text.ends_with('/')) text.pop_back();
  return text;
}

// Whether `endpoint` is an http address of a loopback host, one no proxy ever reaches, without
// a user name or password.
bool is_loopback_http(const std::string& endpoint) {
  const auto url = net::parse_url(endpoint);
  return url && url->scheme() == "http" && url->username().empty() && url->password().empty() &&
         net::is_loopback_host(url.value());
}

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether `token` can stand in a header line: visible ASCII only.
bool is_header_safe(std::string_view token) {
  return std::ranges::all_of(token, [](char c) { return c > ' ' && c < '\x7f'; });
}

// Where the variable `name` came from, as a line on standard error names it.
std::string source_of(std::string_view name) {
  const std::optional<std::filesystem::path> file = app::dotenv_file_of(name);
  return file ? file->string() : std::string("the environment");
}

}  // namespace

HubSettings HubSettings::from_environment() {
  HubSettings settings;
  settings.huggingface_endpoint = variable_or("HF_ENDPOINT", kDefaultHuggingFaceEndpoint);
  if (is_set("HF_TOKEN")) {
    const std::string endpoint_source = source_of("HF_ENDPOINT");
    const std::string token_source = source_of("HF_TOKEN");
    if (is_set("HF_ENDPOINT") && endpoint_source != token_source) {
      settings.token_withheld =
          "it comes from " + token_source + ", while HF_ENDPOINT comes from " + endpoint_source;
    } else if (!is_header_safe(std::getenv("HF_TOKEN"))) {
      settings.token_withheld = "it holds a blank or a control character";
    } else {
      settings.huggingface_token = std::getenv("HF_TOKEN");
    }
    if (!settings.token_withheld.empty()) {
      app::eprint_line("karvelo: HF_TOKEN is not sent: " + settings.token_withheld);
    }
  }
  settings.modelscope_endpoint = variable_or("MODELSCOPE_ENDPOINT", kDefaultModelScopeEndpoint);
  return settings;
}

std::shared_ptr<const HubSettings> hub_settings(app::AppHandle& handle) {
  if (auto settings = handle.state().get<HubSettings>()) return settings;
  // Two first calls at once both read the environment; the first to register wins.
  handle.state().manage(std::make_shared<HubSettings>(HubSettings::from_environment()));
  return handle.state().get<HubSettings>();
}

std::vector<net::HttpHeader> huggingface_authorization(const HubSettings& settings) {
  if (settings.huggingface_token.empty()) return {};
  return {{"Authorization", "Bearer " + settings.huggingface_token}};
}

HubResult<std::string> checked_endpoint(std::string_view variable, const std::string& endpoint) {
  if (std::string_view(endpoint).starts_with("https://") || is_loopback_http(endpoint)) {
    return endpoint;
  }
  return HubError(std::string(variable) + " must be an https address (http only for a loopback " +
                  "host): " + endpoint);
}

}  // namespace karvelo::hub
