// Where the headless front end serves the page's own files: under a path that carries the
// launch token, "/token=<TOKEN>/". The page names its files relative to its own address (its
// scripts, styles, fonts, the worker and the Python runtime), so every request it makes for
// them shows the token, and only to this server: a cookie would go to every port of the host.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::shell {

// "/token=<token>", the path the page's own addresses begin with.
std::string page_prefix(std::string_view token);

// What the path of a page-file request names.
struct PageFilePath {
  enum class Kind {
    kPublic,   // a file of the page at `target`, asked for without the token: with none, or
               // under another token's prefix (an earlier run's address), whose page then says
               // that the address is refused
    kPage,     // a file of the page at `target`, asked for under the token's prefix
    kRefused,  // nothing: the token's prefix in any form but the exact one
  };
  Kind kind;
  std::string_view target;  // the path to serve, "/" and what follows the prefix for kPage
};

// Reads `path`, the request's path as sent (not decoded), against the page's `token`:
// kPage when it begins with page_prefix(token) + "/"; kPublic, its target what follows the
// first segment, when it begins "/token=X/" with an X that is not the token even decoded;
// kRefused when its first segment, percent-decoded, begins "token=" (any case) in any other way
// (the prefix with anything but "/" after it, an encoded "=" or "/", the token encoded);
// kPublic otherwise.
PageFilePath read_page_file_path(std::string_view path, std::string_view token);

}  // namespace karvelo::shell
