// Which peer addresses a request may connect to. The client checks every address it is
// about to connect to (its socket callback), so redirects and names that resolve to local
// addresses are covered too. Pure functions over values, safe from any thread.
#pragma once

#include <sys/socket.h>

#include <optional>

#include "net/url/ip_address.h"
#include "net/url/url.h"

namespace karvelo::net {

enum class AddressClass {
  kPublic,
  kUnspecified,  // 0.0.0.0/8, ::
  kBroadcast,    // 255.255.255.255
  kMulticast,    // 224.0.0.0/4, ff00::/8
  kLoopback,     // 127.0.0.0/8, ::1
  kPrivate,      // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16
  kLinkLocal,    // 169.254.0.0/16, fe80::/10
  kSharedCgnat,  // 100.64.0.0/10
  kUniqueLocal,  // fc00::/7
};

// The class of an address; an IPv4-mapped IPv6 address (::ffff:a.b.c.d) is classed as its
// IPv4 address.
AddressClass classify_address(const IpAddress& address);

// The address of an AF_INET or AF_INET6 socket address; nothing for any other family or a
// length too short for its family.
std::optional<IpAddress> address_from_sockaddr(const sockaddr* address, socklen_t length);

// The rule for one request and its redirects, fixed by the address the user named first.
class AddressPolicy {
 public:
  // Local addresses (loopback, private, link-local, shared CGNAT, unique local) are allowed
  // only when the first URL itself names such a place: an IP literal of one of those classes,
  // or "localhost" or a name ending in ".localhost".
  static AddressPolicy for_first_url(const Url& url);

  // Whether a connection to the address may be made: never to an unspecified, broadcast or
  // multicast address; to a local one only as said above; always to a public one.
  bool permits(const IpAddress& address) const;

  bool allows_local() const { return allows_local_; }

 private:
  explicit AddressPolicy(bool allows_local) : allows_local_(allows_local) {}
  bool allows_local_;
};

}  // namespace karvelo::net
