// Strict URL splitting and wildcard matching for the http scope; see access_url_pattern.h.
#include "shell/access/access_url_pattern.h"

#include <charconv>

#include "text/ascii_case.h"
#include "text/decimal.h"

namespace karvelo::shell {
namespace {

// "*" matches any run of characters; everything else itself.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // On a mismatch the latest "*" takes one more character and matching resumes behind it; earlier
  // stars need no second try. With "/a*c" and "/abcc" the star first takes nothing, then "b", and
  // then "bc", because the first "c" would leave text over.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view default_port(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

bool is_dot_segment(std::string_view segment) {
  // Lower-casing makes "%2E" and "%2e" equal, so one spelling of each form is enough below.
  const std::string s = text::ascii_lowered(segment);
  return s == "." || s == "%2e" || s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

}  // namespace

std::optional<UrlParts> parse_scope_url(std::string_view url) {
  for (unsigned char c : url) {
    // Tested over the whole URL before any splitting, so query and fragment are held to it too,
    // although no pattern looks at them.
    if (c <= 0x20 || c >= 0x7F || c == '\\') return std::nullopt;
  }
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  UrlParts parts;
  parts.scheme = text::ascii_lowered(url.substr(0, colon));
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;

  std::string_view rest = url.substr(colon + 3);
  const size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  const size_t bracket = authority.rfind(']');
  const size_t port_colon = authority.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, "[::1]:8080" has
  // 8080.
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    port = authority.substr(port_colon + 1);
    authority = authority.substr(0, port_colon);
  }
  if (authority.empty() || authority.find('%') != std::string_view::npos) return std::nullopt;
  parts.host = text::ascii_lowered(authority);

  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
    // Writing the number back drops leading zeros, so "0080" becomes "80" and, for http, the empty
    // string that compiled patterns also use for a default port.
    parts.port = text::decimal(value);
    if (parts.port == default_port(parts.scheme)) parts.port.clear();
  }

  std::string_view path = tail.substr(0, tail.find_first_of("?#"));
  if (path.empty()) path = "/";
  // Starts behind the leading slash and tests each segment whole, so "/a/../b" is refused but
  // "/a..b" passes.
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (is_dot_segment(path.substr(start, end - start))) return std::nullopt;
    start = end + 1;
  }
  parts.path = std::string(path);
  return parts;
}

std::optional<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  if (pattern.find_first_of("(){}?#\\") != std::string_view::npos) return std::nullopt;
  const size_t colon = pattern.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlPattern compiled;
  compiled.text_ = std::string(pattern);
  compiled.scheme_ = text::ascii_lowered(pattern.substr(0, colon));
  const std::string_view rest = pattern.substr(colon + 3);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  compiled.path_ = std::string(rest.substr(slash));
  if (const size_t port_colon = host.rfind(':'); port_colon != std::string_view::npos) {
    const std::string_view port = host.substr(port_colon + 1);
    host = host.substr(0, port_colon);
    if (port == "*") {
      compiled.any_port_ = true;
    } else if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    } else {
      compiled.port_ = std::string(port) == default_port(compiled.scheme_) ? "" : std::string(port);
    }
  }
  // A colon still left after the port was cut off means a bracketed IPv6 address or a second port,
  // and neither can be written in a pattern. A "*" host does match IPv6 addresses.
  if (host.empty() || host.find_first_of(":@") != std::string_view::npos) return std::nullopt;
  compiled.host_ = text::ascii_lowered(host);
  return compiled;
}

bool UrlPattern::matches(std::string_view url) const {
  const auto parts = parse_scope_url(url);
  return parts && parts->scheme == scheme_ && wildcard_match(host_, parts->host) &&
         (any_port_ || parts->port == port_) && wildcard_match(path_, parts->path);
}

}  // namespace karvelo::shell
