// Resolving proxy hosts; see peer_addresses.h.
#include "net/http/peer_addresses.h"

#include <netdb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "net/address/address_policy.h"
#include "net/http/curl_handles.h"
#include "net/url/url.h"

namespace karvelo::net {
namespace {

// The variables libcurl reads for a proxy (it takes http_proxy in lower case only).
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// libcurl's ports for a proxy address that names none.
constexpr std::uint16_t kDefaultProxyPort = 1080;
constexpr std::uint16_t kDefaultHttpsProxyPort = 443;

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// The port libcurl connects to for the proxy address `text`, read as libcurl reads it: the
// port written in it, also where it is the scheme's own (which a WHATWG reading drops), else
// 443 for an https proxy and 1080 for every other. Nothing when libcurl can't read it.
std::optional<std::uint16_t> proxy_port(const std::string& text) {
  const CurlUrl url(curl_url());
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* written = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PORT, &written, 0) == CURLUE_OK) {
    const CurlText port(written);
    const long number = std::strtol(port.get(), nullptr, 10);
    if (number <= 0 || number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(number);
  }
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  const CurlText owned(scheme);
  return std::string_view(owned.get()) == "https" ? kDefaultHttpsProxyPort : kDefaultProxyPort;
}

void add_host(std::string_view proxy, std::vector<ProxyHost>& out) {
  // libcurl reads "host:port" without a scheme as an http proxy.
  const std::string text = proxy.find("://") == std::string_view::npos
                               ? "http://" + std::string(proxy)
                               : std::string(proxy);
  auto url = parse_url(text);
  if (!url || url->host().empty()) return;
  const auto port = proxy_port(text);
  if (!port) return;
  out.push_back({url->host(), url->host_address(), *port});
}

void add_addresses(const ProxyHost& proxy, std::vector<PeerAddress>& out) {
  if (proxy.address) {
    out.push_back({*proxy.address, proxy.port});
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(proxy.host.c_str(), nullptr, &hints, &found) != 0) return;
  const std::unique_ptr<addrinfo, AddrInfoDeleter> owner(found);
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (auto address = address_from_sockaddr(entry->ai_addr, entry->ai_addrlen)) {
      out.push_back({*address, proxy.port});
    }
  }
}

}  // namespace

std::vector<ProxyHost> proxy_hosts(const std::optional<std::string>& proxy_url) {
  std::vector<ProxyHost> hosts;
  if (proxy_url) {
    add_host(*proxy_url, hosts);
    return hosts;
  }
  for (const char* name : kProxyVariables) {
    if (const char* value = std::getenv(name); value && *value) add_host(value, hosts);
  }
  return hosts;
}

std::vector<PeerAddress> proxy_addresses(const std::optional<std::string>& proxy_url) {
  std::vector<PeerAddress> addresses;
  for (const ProxyHost& proxy : proxy_hosts(proxy_url)) add_addresses(proxy, addresses);
  return addresses;
}

}  // namespace karvelo::net
