// The asset resolver: turns a request of the page's origin into a response from the embedded
// store (query and fragment cut, one trailing "/" removed, percent-decoding, the fallbacks to
// path + ".html", path + "/index.html" and "/index.html", the content type). Immutable; resolve
// may run on any thread at once, each call decompressing into its own buffer.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/assets/asset_store.h"

namespace karvelo::shell {

struct AssetResponse {
  int status;                     // 200, or 500 when not even "/index.html" is in the store
  std::string_view content_type;  // static text
  std::string body;               // the file's bytes (".html" files repaired to UTF-8)
  std::string key;                // the key that was served; empty with status 500
};

// The entry a request names, found without decompressing anything.
struct AssetLookup {
  const AssetEntry* entry;  // null when not even "/index.html" is in the store
  std::string path;         // the decoded request path, which the content type goes by
};

class AssetResolver {
 public:
  explicit AssetResolver(AssetStore store) : store_(store) {}

  // Resolves `target`, the part of the request that follows the origin ("", "/",
  // "/assets/index.1a2b3c4d.js", "/index.html?x=1#/models"). A target that names no file is
  // served "/index.html". Only when "/index.html" itself is missing (or does not decompress)
  // does it answer status 500, "text/plain" and "asset not found: " + the path, logging that
  // text (the path escaped) as an error. `target` is percent-decoded here, once.
  AssetResponse resolve(std::string_view target) const;

  // The first entry of resolve's fallbacks that is in the store, undecompressed. resolve
  // would serve it unless its data does not decompress.
  AssetLookup lookup(std::string_view target) const;

  // The bytes to serve for `entry`: decompressed, ".html" files repaired to UTF-8; nothing when
  // its data does not decompress. Safe from any thread.
  static std::optional<std::string> body_of(const AssetEntry& entry);

  // What is served in place of `bytes`, the decompressed bytes of `entry`, when they are not
  // served as they stand (a ".html" file that is not UTF-8, repaired); nothing when they are.
  static std::optional<std::string> repaired(const AssetEntry& entry, std::string_view bytes);

  // The part of `uri` that follows `origin` ("karvelo://localhost"), when the origin is followed
  // by "/", "?", "#" or nothing; the empty text (which serves "/index.html") for a URI of any
  // other origin.
  static std::string_view target_of_uri(std::string_view uri, std::string_view origin);

  // The store key of a path: "/" + its components joined by "/" ("/" and "\" separate them,
  // repeated separators and "." components count for nothing).
  static std::string key_of(std::string_view path);

 private:
  static std::string decoded_path(std::string_view target);
  static std::array<std::string, 4> candidates_of(const std::string& path);
  // The entry of candidate `i`, or null; logs the step from candidate i - 1 to it.
  const AssetEntry* candidate(const std::array<std::string, 4>& candidates, std::size_t i) const;

  AssetStore store_;
};

}  // namespace karvelo::shell
