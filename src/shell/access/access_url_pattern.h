// URL patterns of the http scope ("http://*:*/api/chat", "https://static.example.com/*"):
// a scheme, a host pattern, an optional port pattern and a path pattern, where "*" matches any
// run of characters (in the path "/" included). User name, password, query and fragment are not
// constrained; a pattern without a port admits only the scheme's default port. Requests are
// parsed strictly: anything that a browser would read differently from a plain split refuses the
// match. Immutable and safe to share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo::shell {

// The parts of an "http" or "https" URL that the patterns look at.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::string port;    // empty for the scheme's default port
  std::string path;    // "/" when the URL has none
};

// Splits `url`. Answers nothing for a scheme other than http and https, and for anything this
// strict reading does not settle: white space, control bytes or "\" anywhere, an empty or
// percent-encoded or non-ASCII host, a port that is not a number up to 65535, a path with a
// "." or ".." segment (also percent-encoded).
std::optional<UrlParts> parse_scope_url(std::string_view url);

class UrlPattern {
 public:
  // Compiles "scheme://host[:port]/path". Answers nothing without "://", for an empty host or
  // path, and for the pattern syntax these scopes do not use (":name", "(", "{", "?", "#").
  static std::optional<UrlPattern> compile(std::string_view pattern);

  bool matches(std::string_view url) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_, host_, port_, path_;
  bool any_port_ = false;
};

}  // namespace karvelo::shell
