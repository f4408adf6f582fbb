// Resolving proxy hosts; see peer_addresses.h.
#include "net/peer_addresses.h"

#include <netdb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "net/address_policy.h"
#include "net/url.h"

namespace karvelo::net {
namespace {

// The variables libcurl reads for a proxy (it takes http_proxy in lower case only).
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// libcurl's port for a proxy address that names none.
constexpr std::uint16_t kDefaultProxyPort = 1080;

void add_addresses(std::string_view proxy, std::vector<PeerAddress>& out) {
  // libcurl reads "host:port" without a scheme as an http proxy.
  const std::string text = proxy.find("://") == std::string_view::npos
                               ? "http://" + std::string(proxy)
                               : std::string(proxy);
  auto url = parse_url(text);
  if (!url || url->host().empty()) return;
  const std::uint16_t port = url->port().value_or(kDefaultProxyPort);
  if (url->host_address()) {
    out.push_back({*url->host_address(), port});
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(url->host().c_str(), nullptr, &hints, &found) != 0) return;
  const std::unique_ptr<addrinfo, AddrInfoDeleter> owner(found);
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (auto address = address_from_sockaddr(entry->ai_addr, entry->ai_addrlen)) {
      out.push_back({*address, port});
    }
  }
}

}  // namespace

std::vector<PeerAddress> proxy_addresses(const std::optional<std::string>& proxy_url) {
  std::vector<PeerAddress> addresses;
  if (proxy_url) {
    add_addresses(*proxy_url, addresses);
    return addresses;
  }
  for (const char* name : kProxyVariables) {
    if (const char* value = std::getenv(name); value && *value) add_addresses(value, addresses);
  }
  return addresses;
}

}  // namespace karvelo::net
