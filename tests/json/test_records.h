// Records the JSON framework is tested on: some of the back end's own, plus small records of
// the other shapes the back end reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/stream.h"
#include "json/declared_form.h"
#include "json/read.h"
#include "json/value.h"
#include "json/writer.h"
#include "models/model_args.h"

namespace karvelo::json_test {

namespace json = karvelo::json;

// The records of the back end that the framework is first tested on: the model commands'
// argument, the stream's event payload and the abort payload.
using commands::AbortEventPayload;
using commands::StreamChunkPayload;
using models::ModelArgs;
using models::ModelMessage;

// The reply envelope, one record for every kind of data.
template <class T>
struct CommandResponse {
  std::string kind;
  std::string message;
  std::optional<T> data;
};

template <class T>
constexpr auto json_record(json::For<CommandResponse<T>>) {
  return json::record("CommandResponse",                                  //
                      json::required("kind", &CommandResponse<T>::kind),  //
                      json::required("message", &CommandResponse<T>::message),
                      json::optional("data", &CommandResponse<T>::data));
}

// An enum of named values and records whose every field may be left out.
enum class ProxyProtocol { kHttp, kHttps };

constexpr auto json_enum(json::For<ProxyProtocol>) {
  return json::unit_variants("ProxyProtocol", json::variant("HTTP", ProxyProtocol::kHttp),
                             json::variant("HTTPS", ProxyProtocol::kHttps));
}

struct BasicAuth {
  std::optional<std::string> username;
  std::optional<std::string> password;
};

constexpr auto json_record(json::For<BasicAuth>) {
  return json::record("BasicAuth",                                       //
                      json::optional("username", &BasicAuth::username),  //
                      json::optional("password", &BasicAuth::password));
}

struct ProxyConfig {
  std::optional<bool> enabled;
  std::optional<ProxyProtocol> protocol;
  std::optional<std::string> server;
  std::optional<std::string> port;
  std::optional<BasicAuth> basic_auth;
  std::optional<std::string> no_proxy;
};

constexpr auto json_record(json::For<ProxyConfig>) {
  return json::record("ProxyConfig",                                       //
                      json::optional("enabled", &ProxyConfig::enabled),    //
                      json::optional("protocol", &ProxyConfig::protocol),  //
                      json::optional("server", &ProxyConfig::server),      //
                      json::optional("port", &ProxyConfig::port),          //
                      json::optional("basicAuth", &ProxyConfig::basic_auth),
                      json::optional("noProxy", &ProxyConfig::no_proxy));
}

struct Config {
  std::optional<ProxyConfig> proxy;
};

constexpr auto json_record(json::For<Config>) {
  return json::record("Config", json::optional("proxy", &Config::proxy));
}

// A choice of forms told apart by the value alone: a text or a boolean.
struct Status {
  std::variant<std::string, bool> form;
};

inline Status json_read(json::For<Status>, json::Source& src) {
  return {json::read_untagged<std::string, bool>(src, "Status")};
}

// Hub-answer shapes: integer ranges, a float, a list of records and a kept value.
struct Sibling {
  std::string rfilename;
};

constexpr auto json_record(json::For<Sibling>) {
  return json::record("Sibling", json::required("rfilename", &Sibling::rfilename));
}

struct HubModel {
  std::string id;
  Status gated;
  std::uint32_t likes = 0;
  std::uint64_t downloads = 0;
  std::int32_t code = 0;
  std::int64_t created = 0;
  float score = 0;
  std::optional<std::string> author;
  std::vector<Sibling> siblings;
  std::optional<json::JsonValue> extra;
};

constexpr auto json_record(json::For<HubModel>) {
  return json::record("HubModel",                                 //
                      json::required("id", &HubModel::id),        //
                      json::required("gated", &HubModel::gated),  //
                      json::required("likes", &HubModel::likes),  //
                      json::required("downloads", &HubModel::downloads),
                      json::required("code", &HubModel::code),          //
                      json::required("created", &HubModel::created),    //
                      json::required("score", &HubModel::score),        //
                      json::optional("author", &HubModel::author),      //
                      json::required("siblings", &HubModel::siblings),  //
                      json::optional("extra", &HubModel::extra));
}

// A record read from an object only, keeping its undeclared entries.
struct Detail {
  std::string name;
  std::optional<std::int32_t> order;
  json::JsonMap others;
};

constexpr auto json_record(json::For<Detail>) {
  return json::record("Detail",                               //
                      json::required("Name", &Detail::name),  //
                      json::optional("Order", &Detail::order))
      .object_only()
      .keep_undeclared(&Detail::others);
}

}  // namespace karvelo::json_test
