// The request rules of fetch_stream; see request_rules.h.
#include "fetch/request_rules.h"

#include <algorithm>
#include <array>

#include "text/ascii_case.h"

namespace karvelo::fetch {
namespace {

constexpr std::size_t kLongestName = 65535;

constexpr std::array<std::string_view, 9> kStandardMethods = {
    "GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "CONNECT", "PATCH", "TRACE"};

// Headers that say how the message is framed or carried: the client writes them itself.
constexpr std::array<std::string_view, 9> kClientHeaders = {
    "host", "content-length", "transfer-encoding", "connection", "keep-alive",
    "te",   "trailer",        "upgrade",           "expect"};

// Plain ASCII ranges, independent of the locale: a byte of a multi-byte UTF-8 character never
// counts as a letter.
bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 9110's tchar.
bool is_token_char(char c) {
  return is_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_name_char(char c) { return is_token_char(c) || c == '"'; }

// Refuses CR, LF, NUL and the other controls except tab, so a value cannot break out of its header
// line. Bytes from 0x80 up pass, which lets UTF-8 text through; the parameter is unsigned because
// as a negative char they would fail the 0x20 test.
bool is_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Checks each entry in turn and stops at the first bad one, so the caller gets either the full
// list or an error, never a part. Names come out in lower case, which the comparisons below rely
// on.
FetchResult<std::vector<net::HttpHeader>> request_headers(const HeaderMap& headers) {
  std::vector<net::HttpHeader> set;
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.size() > kLongestName ||
        !std::all_of(name.begin(), name.end(), is_name_char)) {
      return FetchError("invalid HTTP header name");
    }
    std::string lowered = text::ascii_lowered(name);
    if (!std::all_of(value.begin(), value.end(),
                     [](char c) { return is_value_byte(static_cast<unsigned char>(c)); })) {
      // Names the header but leaves out its value, which may be a credential.
      return FetchError("invalid HTTP header value for `" + lowered + "`");
    }
    if (lowered.starts_with("proxy-") ||
        std::find(kClientHeaders.begin(), kClientHeaders.end(), lowered) != kClientHeaders.end()) {
      return FetchError("the header `" + lowered + "` is set by the HTTP client");
    }
    // HeaderMap can hold "Accept" and "accept" side by side; lowered they are one header, so the
    // entry visited later replaces the value and names in the result stay unique. The map has no
    // order, so which of the two wins is not fixed.
    const auto same = std::find_if(set.begin(), set.end(),
                                   [&](const net::HttpHeader& h) { return h.name == lowered; });
    if (same != set.end()) {
      same->value = value;
    } else {
      set.push_back({std::move(lowered), value});
    }
  }
  return set;
}

// Case matters: "get" is not in the list, yet it passes the character test below and is accepted
// as written.
bool is_method_token(std::string_view method) {
  if (std::find(kStandardMethods.begin(), kStandardMethods.end(), method) !=
      kStandardMethods.end()) {
    return true;
  }
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return is_alnum(c) || std::string_view("!*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

std::optional<net::HttpProxy> settings_proxy(const Config& config) {
  if (!config.proxy) return std::nullopt;
  const ProxyConfig& proxy = *config.proxy;
  // An absent `enabled` compares unequal to true just as false does, so a proxy applies only when
  // switched on explicitly and given a protocol, server and port.
  if (proxy.enabled != true || !proxy.protocol || !proxy.server || !proxy.port) {
    return std::nullopt;
  }
  net::HttpProxy applied;
  applied.url = (*proxy.protocol == ProxyProtocol::kHttp ? "http://" : "https://") + *proxy.server +
                ":" + *proxy.port;
  // Credentials hinge on a non-empty username: a password alone is dropped, while a username alone
  // is paired with an empty password.
  if (proxy.basic_auth && proxy.basic_auth->username && !proxy.basic_auth->username->empty()) {
    applied.username = proxy.basic_auth->username;
    applied.password = proxy.basic_auth->password.value_or("");
  }
  if (proxy.no_proxy) {
    std::string_view rest = *proxy.no_proxy;
    while (true) {
      // For "alpha, ,beta" the loop adds "alpha", skips the blank entry and adds "beta". On the
      // last entry `comma` is npos, so substr takes all that remains, and the break must come
      // before remove_prefix: npos + 1 wraps to 0 and the same entry would repeat for ever.
      const auto comma = rest.find(',');
      const std::string_view entry = trim_blanks(rest.substr(0, comma));
      if (!entry.empty()) applied.no_proxy.emplace_back(entry);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return applied;
}

}  // namespace karvelo::fetch
