// Url: an absolute URL parsed and serialized as the WHATWG URL Standard says (as browsers and
// Node read addresses): scheme, user info, host (domain names through IDNA, IPv4 in all its
// forms, bracketed IPv6, opaque hosts), port, path, query and fragment, each normalised and
// percent-encoded. Immutable value type: safe to copy and to share between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/net_error.h"
#include "net/url/ip_address.h"

namespace karvelo::net {

class Url {
 public:
  enum class HostKind {
    kNone,    // no host: "mailto:x", "sc:/p"
    kEmpty,   // an empty host: "file:///p", "sc://"
    kDomain,  // an ASCII domain after IDNA ("example.com", "xn--fa-hia.de")
    kIpv4,
    kIpv6,
    kOpaque,  // the host of a non-special scheme, percent-encoded as written
  };

  // The whole serialized URL, as Node's URL.href gives it.
  const std::string& href() const { return href_; }
  // Lower case, without ":" ("https").
  const std::string& scheme() const { return scheme_; }
  // Percent-encoded, possibly empty.
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialized host ("example.com", "127.0.0.1", "[::1]"); empty when there is none.
  const std::string& host() const { return host_; }
  HostKind host_kind() const { return host_kind_; }
  bool has_host() const { return host_kind_ != HostKind::kNone; }
  // The address of an IPv4 or IPv6 host; nothing for any other host.
  const std::optional<IpAddress>& host_address() const { return host_address_; }
  // The port written in the URL; nothing when absent or equal to the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The port, else the default port of a special scheme (80, 443, 21); else nothing.
  std::optional<std::uint16_t> port_or_default() const;
  // The serialized path ("/a/b", "" for "sc:"), or the opaque path of "mailto:x".
  std::string path() const;
  // Without the leading "?" / "#"; nothing when the URL has none (an empty one is "").
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // http, https, ws, wss, ftp or file.
  bool is_special() const;
  // scheme "://" host [":" port] for http(s), ws(s) and ftp; "null" for every other URL.
  std::string origin() const;
  // href without the user name and password: for error texts and logs.
  std::string href_without_credentials() const;
  // The path and the query as an HTTP request line targets them ("/a?b").
  std::string path_and_query() const;

 private:
  friend class UrlParser;
  void serialize();
  std::string serialize(bool with_credentials, bool with_fragment) const;

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  HostKind host_kind_ = HostKind::kNone;
  std::optional<IpAddress> host_address_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_segments_;  // one element holding the text when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses input against base (an absolute URL) as the URL Standard's basic URL parser does:
// leading and trailing C0 controls and spaces trimmed, tab, LF and CR removed everywhere,
// "\" read as "/" in special URLs, dot segments resolved. Bytes that are not UTF-8 count as
// U+FFFD. Failures carry one of these texts:
//   "relative URL without a base", "relative URL with a cannot-be-a-base base",
//   "empty host", "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
//   "invalid domain character", "invalid international domain name",
//   "URLs more than 4 GB are not supported".
NetResult<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace karvelo::net
