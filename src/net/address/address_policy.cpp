// Which peer addresses a request may connect to; see address_policy.h.
#include "net/address/address_policy.h"

#include <netinet/in.h>

#include <cstring>

namespace karvelo::net {
namespace {

// Sorts IPv4 and IPv6 addresses into classes and decides from the class whether a connection may
// be made. A policy is built from the first URL, which settles one flag, whether local classes are
// allowed; permits then classifies the address it is given and applies that flag. Socket addresses
// are converted to the host-order values that the range table is written in.
struct Ipv4Range {
  std::uint32_t network;
  int prefix;
  AddressClass address_class;
};

// The bits below each prefix must be zero, because in_range masks only the address. No two ranges
// overlap, so their order does not matter.
constexpr Ipv4Range kIpv4Ranges[] = {
    {0x00000000, 8, AddressClass::kUnspecified},  {0xFFFFFFFF, 32, AddressClass::kBroadcast},
    {0xE0000000, 4, AddressClass::kMulticast},    {0x7F000000, 8, AddressClass::kLoopback},
    {0x0A000000, 8, AddressClass::kPrivate},      {0xAC100000, 12, AddressClass::kPrivate},
    {0xC0A80000, 16, AddressClass::kPrivate},     {0xA9FE0000, 16, AddressClass::kLinkLocal},
    {0x64400000, 10, AddressClass::kSharedCgnat},
};

bool in_range(std::uint32_t address, std::uint32_t network, int prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == network;
}

bool is_local(AddressClass address_class) {
  switch (address_class) {
    case AddressClass::kLoopback:
    case AddressClass::kPrivate:
    case AddressClass::kLinkLocal:
    case AddressClass::kSharedCgnat:
    case AddressClass::kUniqueLocal:
      return true;
    // Unspecified, broadcast and multicast land here, so permits refuses them even when local
    // addresses are allowed.
    default:
      return false;
  }
}

bool names_localhost(const std::string& host) {
  constexpr std::string_view kName = "localhost";
  constexpr std::string_view kSuffix = ".localhost";
  std::string_view name = host;
  // One trailing dot marks a fully qualified name, so "localhost." counts too.
  if (name.ends_with('.')) name.remove_suffix(1);
  // The dot in the suffix keeps "notlocalhost" out.
  return name == kName || name.ends_with(kSuffix);
}

}  // namespace

AddressClass classify_address(const IpAddress& address) {
  if (const std::optional<IpAddress> mapped = address.mapped_v4()) {
    return classify_address(*mapped);
  }
  if (address.is_v4()) {
    for (const Ipv4Range& range : kIpv4Ranges) {
      if (in_range(address.v4_value(), range.network, range.prefix)) return range.address_class;
    }
    return AddressClass::kPublic;
  }
  const std::array<std::uint16_t, 8>& pieces = address.v6_pieces();
  bool all_zero_but_last = true;
  for (int i = 0; i < 7; ++i) all_zero_but_last = all_zero_but_last && pieces[i] == 0;
  if (all_zero_but_last && pieces[7] == 0) return AddressClass::kUnspecified;
  if (all_zero_but_last && pieces[7] == 1) return AddressClass::kLoopback;
  if ((pieces[0] & 0xFF00) == 0xFF00) return AddressClass::kMulticast;
  // The mask keeps the top ten bits, so fe80 to febf match.
  if ((pieces[0] & 0xFFC0) == 0xFE80) return AddressClass::kLinkLocal;
  if ((pieces[0] & 0xFE00) == 0xFC00) return AddressClass::kUniqueLocal;
  return AddressClass::kPublic;
}

std::optional<IpAddress> address_from_sockaddr(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    // Copied out rather than read through a cast pointer, which could break alignment and aliasing
    // rules.
    std::memcpy(&v4, address, sizeof v4);
    return IpAddress::v4(ntohl(v4.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    std::array<std::uint16_t, 8> pieces;
    for (int i = 0; i < 8; ++i) {
      pieces[i] = static_cast<std::uint16_t>(v6.sin6_addr.s6_addr[2 * i] << 8 |
                                             v6.sin6_addr.s6_addr[2 * i + 1]);
    }
    return IpAddress::v6(pieces);
  }
  return std::nullopt;
}

AddressPolicy AddressPolicy::for_first_url(const Url& url) {
  if (const std::optional<IpAddress>& address = url.host_address()) {
    return AddressPolicy(is_local(classify_address(*address)));
  }
  // Only the spelling of the name counts; nothing is resolved here.
  return AddressPolicy(url.host_kind() == Url::HostKind::kDomain && names_localhost(url.host()));
}

bool AddressPolicy::permits(const IpAddress& address) const {
  const AddressClass address_class = classify_address(address);
  if (address_class == AddressClass::kPublic) return true;
  return allows_local_ && is_local(address_class);
}

}  // namespace karvelo::net
