// Request to response over the embedded store; see asset_resolver.h.
#include "shell/assets/asset_resolver.h"

#include "app/logger.h"
#include "json/utf8.h"
#include "json/writer.h"
#include "shell/assets/asset_content_type.h"
#include "shell/assets/asset_text.h"

namespace karvelo::shell {
namespace {

// Maps a request target to an entry of the embedded store and builds the response from it.
// decoded_path cleans the target, candidates_of derives four keys in order of preference, and
// candidate looks them up one by one. lookup stops at the first key present, while resolve also
// needs the body to decompress, so the two can settle on different entries. The store is only
// read, and a call leaves nothing behind for the next.
constexpr std::string_view kLogTarget = "karvelo::assets";
constexpr std::string_view kIndexKey = "/index.html";

// A path as the log shows it: quoted, with line breaks and other control characters escaped,
// so that a decoded path cannot start a log line of its own.
std::string logged(std::string_view path) { return json::to_json(path); }

}  // namespace

std::string_view AssetResolver::target_of_uri(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return {};
  const std::string_view rest = uri.substr(origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return {};
  return rest;
}

std::string AssetResolver::key_of(std::string_view path) {
  std::string key;
  size_t start = 0;
  // The last component ends at path.size(), which sets start to size + 1 and ends the loop.
  // "a//./b\c" becomes "/a/b/c"; a ".." is kept as an ordinary component.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key += '/';
      key += component;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string AssetResolver::decoded_path(std::string_view target) {
  // Query and fragment are cut before decoding, so an escaped "%3F" remains part of the name:
  // "/a%3Fb?x=1" gives "a?b".
  target = target.substr(0, target.find_first_of("?#"));
  if (target.ends_with('/')) target.remove_suffix(1);
  std::string path = percent_decode_lossy(target);
  // "/" has already lost its only slash as the trailing one, so it arrives here empty, like "".
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  return path;
}

std::array<std::string, 4> AssetResolver::candidates_of(const std::string& path) {
  // "about" gives "/about", "/about.html", "/about/index.html" and "/index.html".
  return {key_of(path), key_of(path + ".html"), key_of(path + "/index.html"),
          std::string(kIndexKey)};
}

const AssetEntry* AssetResolver::candidate(const std::array<std::string, 4>& candidates,
                                           std::size_t i) const {
  // Asking for the level first avoids building the message when debug logging is off.
  if (i > 0 && app::log_enabled(app::LogLevel::kDebug)) {
    app::log(app::LogLevel::kDebug, kLogTarget,
             "asset " + logged(candidates[i - 1]) + " not found; trying " + logged(candidates[i]));
  }
  return store_.find(candidates[i]);
}

std::optional<std::string> AssetResolver::body_of(const AssetEntry& entry) {
  std::optional<std::string> body = decompress_asset(entry);
  if (!body) return body;
  if (auto fixed = repaired(entry, *body)) *body = std::move(*fixed);
  return body;
}

std::optional<std::string> AssetResolver::repaired(const AssetEntry& entry,
                                                   std::string_view bytes) {
  // The stored key decides, not the requested path, so "about" answered from "/about.html" is
  // repaired too.
  if (!entry.key.ends_with(".html") || !json::find_utf8_fault(bytes)) return std::nullopt;
  return json::repair_utf8(bytes);
}

AssetLookup AssetResolver::lookup(std::string_view target) const {
  std::string path = decoded_path(target);
  const auto candidates = candidates_of(path);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The candidates own their text, so `path` can be moved out here.
    if (const AssetEntry* entry = candidate(candidates, i)) return {entry, std::move(path)};
  }
  return {nullptr, std::move(path)};
}

AssetResponse AssetResolver::resolve(std::string_view target) const {
  const std::string path = decoded_path(target);
  const auto candidates = candidates_of(path);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const AssetEntry* entry = candidate(candidates, i);
    if (!entry) continue;
    std::optional<std::string> body = body_of(*entry);
    // An entry that does not decompress is treated like a missing one, and the next candidate is
    // tried.
    if (!body) continue;
    // The type must be taken before the body is moved into the response. It goes by the requested
    // path, not by the key that was served.
    const std::string_view type = asset_content_type(*body, path);
    return {200, type, std::move(*body), std::string(entry->key)};
  }

  app::log(app::LogLevel::kError, kLogTarget, "asset not found: " + logged(path));
  return {500, "text/plain", "asset not found: " + path, {}};
}

}  // namespace karvelo::shell
