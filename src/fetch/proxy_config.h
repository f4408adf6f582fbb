// The proxy settings as read from "config.json": Config, ProxyConfig, BasicAuth and
// ProxyProtocol. Every field is optional (a missing key and null alike leave it none); each
// record reads from an object or from an array of its values in order. Pure reading, values
// that copy deeply: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fetch/fetch_error.h"
#include "json/declared_form.h"

namespace karvelo::fetch {

enum class ProxyProtocol { kHttp, kHttps };

constexpr auto json_enum(json::For<ProxyProtocol>) {
  return json::unit_variants("ProxyProtocol", json::variant("HTTP", ProxyProtocol::kHttp),
                             json::variant("HTTPS", ProxyProtocol::kHttps));
}

struct BasicAuth {
  std::optional<std::string> username;
  std::optional<std::string> password;
  bool operator==(const BasicAuth&) const = default;
};

constexpr auto json_record(json::For<BasicAuth>) {
  return json::record("BasicAuth", json::optional("username", &BasicAuth::username),
                      json::optional("password", &BasicAuth::password));
}

struct ProxyConfig {
  std::optional<bool> enabled;
  std::optional<ProxyProtocol> protocol;
  std::optional<std::string> server;
  std::optional<std::string> port;
  std::optional<BasicAuth> basic_auth;
  std::optional<std::string> no_proxy;
  bool operator==(const ProxyConfig&) const = default;
};

constexpr auto json_record(json::For<ProxyConfig>) {
  return json::record("ProxyConfig", json::optional("enabled", &ProxyConfig::enabled),
                      json::optional("protocol", &ProxyConfig::protocol),
                      json::optional("server", &ProxyConfig::server),
                      json::optional("port", &ProxyConfig::port),
                      json::optional("basicAuth", &ProxyConfig::basic_auth),
                      json::optional("noProxy", &ProxyConfig::no_proxy));
}

struct Config {
  std::optional<ProxyConfig> proxy;
  bool operator==(const Config&) const = default;
};

constexpr auto json_record(json::For<Config>) {
  return json::record("Config", json::optional("proxy", &Config::proxy));
}

// The Config of a whole settings text, or the reader's text. A value of the wrong type is
// named by its kind only ("invalid type: integer, expected a string"), so that a refusal never
// quotes what the file holds (a password, say).
FetchResult<Config> read_config(std::string_view text);

}  // namespace karvelo::fetch
