// The no-proxy list; see direct_hosts.h.
#include "net/http/direct_hosts.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace karvelo::net {
namespace {

// What libcurl matches as loopback: the IPv4 loopback network, the name and its subdomains
// (a name entry covers them), the IPv6 loopback address and the IPv4 loopback network mapped
// into IPv6 (a bracketed host is matched without its brackets).
constexpr std::string_view kLoopback[] = {"127.0.0.0/8", "localhost", "::1",
                                          "::ffff:127.0.0.0/104"};
constexpr std::uint32_t kLoopbackNetwork = 127;  // the first byte of 127.0.0.0/8

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The entries of a comma-separated list, blanks around each dropped.
std::vector<std::string> entries_of(std::string_view text) {
  std::vector<std::string> entries;
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    while (!entry.empty() && is_blank(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && is_blank(entry.back())) entry.remove_suffix(1);
    entries.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return entries;
}

// The system's list, as libcurl reads it: no_proxy, else NO_PROXY.
std::vector<std::string> system_list() {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* value = std::getenv(name); value && *value) return entries_of(value);
  }
  return {};
}

}  // namespace

std::string direct_hosts(const std::optional<std::vector<std::string>>& request_list,
                         const Url& url) {
  std::string text;
  const auto add = [&text](std::string_view entry) {
    if (entry.empty()) return;
    if (!text.empty()) text += ',';
    text += entry;
  };
  for (const std::string& entry : request_list ? *request_list : system_list()) {
    // libcurl reads "*" as every host only when it is the whole list.
    if (entry == "*") return "*";
    add(entry);
  }
  for (std::string_view entry : kLoopback) add(entry);
  if (url.host_kind() == Url::HostKind::kIpv6 && is_loopback_host(url)) {
    add(std::string_view(url.host()).substr(1, url.host().size() - 2));
  }
  return text;
}

bool is_loopback_host(const Url& url) {
  if (url.host_kind() == Url::HostKind::kDomain) {
    return url.host() == "localhost" || url.host().ends_with(".localhost");
  }
  const std::optional<IpAddress>& address = url.host_address();
  if (!address) return false;
  if (address->is_v4()) return address->v4_value() >> 24 == kLoopbackNetwork;
  if (address->v6_pieces() == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}) return true;
  const std::optional<IpAddress> mapped = address->mapped_v4();
  return mapped && mapped->v4_value() >> 24 == kLoopbackNetwork;
}

}  // namespace karvelo::net
