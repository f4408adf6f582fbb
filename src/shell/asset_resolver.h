// The asset resolver: turns a request of the page's origin into a response from the embedded
// store (query and fragment cut, one trailing "/" removed, percent-decoding, the fallbacks to
// path + ".html", path + "/index.html" and "/index.html", the content type). Immutable; resolve
// may run on any thread at once, each call decompressing into its own buffer.
#pragma once

#include <string>
#include <string_view>

#include "shell/asset_store.h"

namespace karvelo::shell {

struct AssetResponse {
  int status;                     // 200, or 500 when not even "/index.html" is in the store
  std::string_view content_type;  // static text
  std::string body;               // the file's bytes (".html" files repaired to UTF-8)
  std::string key;                // the key that was served; empty with status 500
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

  // The part of `uri` that follows `origin` ("karvelo://localhost"), when the origin is followed
  // by "/", "?", "#" or nothing; the empty text (which serves "/index.html") for a URI of any
  // other origin.
  static std::string_view target_of_uri(std::string_view uri, std::string_view origin);

  // The store key of a path: "/" + its components joined by "/" ("/" and "\" separate them,
  // repeated separators and "." components count for nothing).
  static std::string key_of(std::string_view path);

 private:
  AssetStore store_;
};

}  // namespace karvelo::shell
