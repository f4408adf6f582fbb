// The addresses a client may always connect to whatever the address policy says: those of the
// proxy that a request goes through, which the user chose. Resolving a name blocks the calling
// thread; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/url/ip_address.h"

namespace karvelo::net {

struct PeerAddress {
  IpAddress address;
  std::uint16_t port;
  bool operator==(const PeerAddress&) const = default;
};

// A proxy as libcurl reaches it: its host as written in its address, read as a URL (an IPv6
// address in brackets), that host's address when it is an IP literal, and the port.
struct ProxyHost {
  std::string host;
  std::optional<IpAddress> address;
  std::uint16_t port;
};

// The proxy `proxy_url` names (the port libcurl connects to: the one written, else 443 for an
// https proxy and 1080 for others), or, when none is given, every proxy the system's proxy
// variables name. Addresses that can't be read add nothing; nothing is resolved.
std::vector<ProxyHost> proxy_hosts(const std::optional<std::string>& proxy_url);

// The addresses and port of the proxy `proxy_url` names (an IP literal, or a name resolved
// now; the port libcurl connects to: the one written, else 443 for an https proxy and 1080 for
// others), or, when none is given, of every proxy the system's proxy variables name.
// Addresses that can't be read or names that don't resolve add nothing.
std::vector<PeerAddress> proxy_addresses(const std::optional<std::string>& proxy_url);

}  // namespace karvelo::net
