// Reading the proxy settings; see proxy_config.h.
#include "fetch/proxy_config.h"

#include "json/parse.h"

namespace karvelo::fetch {
namespace {

constexpr std::string_view kInvalidType = "invalid type: ";
constexpr std::string_view kExpected = ", expected ";

// "string \"secret\"" -> "string", "integer `8080`" -> "integer"; the kinds without a value
// ("null", "map", "sequence") stay as they are.
std::string kind_only(std::string_view found) {
  // The kind must be followed by a space, so a bare "string" or "map" falls through and is
  // returned whole. The size test comes first and keeps the index within the text.
  for (std::string_view kind : {"string", "integer", "floating point", "boolean"}) {
    if (found.starts_with(kind) && found.size() > kind.size() && found[kind.size()] == ' ') {
      return std::string(kind);
    }
  }
  return std::string(found);
}

json::Error without_values(const json::Error& error) {
  const std::string& text = error.description();
  // Searched from the end because a quoted value may itself hold ", expected ". In `invalid type:
  // string "a, expected b", expected a map` the last match cuts out the whole value and leaves
  // "invalid type: string, expected a map"; the first match would keep `b"` in the message.
  const auto expected = text.rfind(kExpected);
  if (!text.starts_with(kInvalidType) || expected == std::string::npos) return error;
  const std::string found =
      kind_only(std::string_view(text).substr(kInvalidType.size(), expected - kInvalidType.size()));
  std::string description = std::string(kInvalidType) + found + text.substr(expected);
  // The position is carried over when there is one, so the shortened message still tells where the
  // reader stopped.
  return error.position() ? json::Error(std::move(description), *error.position())
                          : json::Error(std::move(description));
}

}  // namespace

FetchResult<Config> read_config(std::string_view text) {
  auto config = json::parse<Config>(text);
  if (!config) return FetchError(without_values(config.error()).message());
  return std::move(config).value();
}

}  // namespace karvelo::fetch
