// IpAddress: an IPv4 or IPv6 address as a value, with the WHATWG URL Standard's parsers and
// serializers for the forms that addresses take in a URL host. Pure value type and pure
// functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo::net {

class IpAddress {
 public:
  enum class Family { kV4, kV6 };

  static IpAddress v4(std::uint32_t address);
  static IpAddress v6(const std::array<std::uint16_t, 8>& pieces);

  Family family() const { return family_; }
  bool is_v4() const { return family_ == Family::kV4; }
  // Precondition: is_v4().
  std::uint32_t v4_value() const { return v4_; }
  // Precondition: !is_v4(). Eight 16-bit pieces, most significant first.
  const std::array<std::uint16_t, 8>& v6_pieces() const { return v6_; }
  // For an IPv6 address of the form ::ffff:a.b.c.d, the IPv4 address it carries.
  std::optional<IpAddress> mapped_v4() const;

  // "127.0.0.1"; an IPv6 address in its shortest form without brackets ("::1",
  // "::ffff:7f00:1", as a URL host writes it).
  std::string to_string() const;

  bool operator==(const IpAddress&) const = default;

 private:
  Family family_ = Family::kV4;
  std::uint32_t v4_ = 0;
  std::array<std::uint16_t, 8> v6_ = {};
};

// The result of reading a host as IPv4 under the URL Standard: an address, a failure, or
// (kNotIpv4) a host whose last label is no number, which is then a domain.
struct Ipv4Parse {
  enum class Status { kAddress, kInvalid, kNotIpv4 };
  Status status;
  IpAddress address = IpAddress::v4(0);
};

// Reads an ASCII host as the URL Standard's IPv4 parser does: one to four dot-separated
// numbers in decimal, octal (leading 0) or hex (0x), the last one filling the remaining
// bytes ("0x7f.1" is 127.0.0.1), one trailing dot allowed. Answers kNotIpv4 when the host
// does not end in a number, kInvalid when it does but is no valid address.
Ipv4Parse parse_ipv4_host(std::string_view host);

// Reads the text between the brackets of an IPv6 host ("::1", "1:2::3", "::ffff:1.2.3.4");
// answers nothing when it is no valid address.
std::optional<IpAddress> parse_ipv6(std::string_view text);

// Reads a plain dotted-quad IPv4 address ("10.0.0.1") or an IPv6 address with or without
// brackets, the forms a connected socket's address or a settings entry takes; nothing else.
std::optional<IpAddress> parse_ip_literal(std::string_view text);

}  // namespace karvelo::net
