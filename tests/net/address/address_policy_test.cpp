// The address policy: how addresses are classed, when local ones are allowed, socket and
// proxy addresses, and which IP literals are read.
#include "net/address/address_policy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "net/http/peer_addresses.h"

namespace karvelo::net {
namespace {

// Pins down which addresses a fetch may connect to: the class of an address, the policy that the
// first URL sets for local classes, and the addresses taken from sockets and proxy settings. The
// tests write addresses as text and turn them into values with ip(), so they rest on the same
// literal parser that the last test checks. ip() is meant for literals that parse.
IpAddress ip(const char* text) { return parse_ip_literal(text).value(); }

TEST(AddressPolicy, ClassifiesAddresses) {
  const struct {
    const char* address;
    AddressClass address_class;
  } kCases[] = {
      {"0.0.0.0", AddressClass::kUnspecified},
      {"0.1.2.3", AddressClass::kUnspecified},
      {"::", AddressClass::kUnspecified},
      {"255.255.255.255", AddressClass::kBroadcast},
      {"224.0.0.1", AddressClass::kMulticast},
      {"239.255.255.250", AddressClass::kMulticast},
      {"ff02::1", AddressClass::kMulticast},
      {"127.0.0.1", AddressClass::kLoopback},
      {"127.255.0.9", AddressClass::kLoopback},
      {"::1", AddressClass::kLoopback},
      {"::ffff:127.0.0.1", AddressClass::kLoopback},
      {"10.1.2.3", AddressClass::kPrivate},
      {"172.16.0.1", AddressClass::kPrivate},
      {"172.31.255.255", AddressClass::kPrivate},
      {"172.32.0.1", AddressClass::kPublic},
      {"192.168.1.1", AddressClass::kPrivate},
      {"169.254.169.254", AddressClass::kLinkLocal},
      {"fe80::1", AddressClass::kLinkLocal},
      {"100.64.0.1", AddressClass::kSharedCgnat},
      {"100.127.255.255", AddressClass::kSharedCgnat},
      {"100.128.0.1", AddressClass::kPublic},
      {"fc00::1", AddressClass::kUniqueLocal},
      {"fd12:3456::1", AddressClass::kUniqueLocal},
      {"::ffff:10.0.0.1", AddressClass::kPrivate},
      {"::ffff:0.0.0.0", AddressClass::kUnspecified},
      {"8.8.8.8", AddressClass::kPublic},
      {"2001:4860::8888", AddressClass::kPublic},
      {"::ffff:8.8.8.8", AddressClass::kPublic},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(classify_address(ip(test.address)), test.address_class) << test.address;
  }
}

TEST(AddressPolicy, LocalAddressesOnlyWhenTheFirstUrlNamesOne) {
  const struct {
    const char* first_url;
    bool allows_local;
  } kFirst[] = {
      {"http://example.com/", false},       {"http://93.184.216.34/", false},
      {"http://127.0.0.1:8080/", true},     {"http://[::1]/", true},
      {"http://localhost/", true},          {"http://app.localhost./", true},
      {"http://localhost.example/", false}, {"http://0x7f.1/", true},
      {"http://10.0.0.5/", true},           {"http://[::ffff:192.168.0.1]/", true},
      {"http://169.254.169.254/", true},    {"http://0.0.0.0/", false},
  };
  for (const auto& test : kFirst) {
    SCOPED_TRACE(test.first_url);
    const AddressPolicy policy = AddressPolicy::for_first_url(parse_url(test.first_url).value());
    EXPECT_EQ(policy.allows_local(), test.allows_local);
    EXPECT_TRUE(policy.permits(ip("8.8.8.8")));
    for (const char* local :
         {"::ffff:127.0.0.1", "169.254.169.254", "100.64.0.1", "fc00::1", "192.168.1.1"}) {
      EXPECT_EQ(policy.permits(ip(local)), test.allows_local) << local;
    }
    for (const char* never : {"0.0.0.0", "::", "224.0.0.1", "255.255.255.255", "ff02::1"}) {
      EXPECT_FALSE(policy.permits(ip(never))) << never;
    }
  }
}

TEST(AddressPolicy, ReadsSocketAddresses) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "169.254.169.254", &v4.sin_addr);
  EXPECT_EQ(address_from_sockaddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4),
            ip("169.254.169.254"));
  // A length one byte short of the structure must give no address, since part of it would be
  // unread.
  EXPECT_FALSE(address_from_sockaddr(reinterpret_cast<sockaddr*>(&v4), sizeof v4 - 1));
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &v6.sin6_addr);
  const std::optional<IpAddress> mapped =
      address_from_sockaddr(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->to_string(), "::ffff:7f00:1");
  EXPECT_EQ(classify_address(*mapped), AddressClass::kLoopback);
  sockaddr unix_address{};
  unix_address.sa_family = AF_UNIX;
  EXPECT_FALSE(address_from_sockaddr(&unix_address, sizeof unix_address));
}

// The proxy's address is exempt from the policy only with the port libcurl connects to: a
// port written in the address counts even where it is the scheme's own.
TEST(ProxyAddresses, CarryThePortLibcurlConnectsTo) {
  const std::pair<const char*, PeerAddress> cases[] = {
      {"http://127.0.0.1:80", {ip("127.0.0.1"), 80}},
      {"http://127.0.0.1:080/", {ip("127.0.0.1"), 80}},
      {"https://127.0.0.1:443", {ip("127.0.0.1"), 443}},
      {"http://127.0.0.1:443", {ip("127.0.0.1"), 443}},
      {"https://10.0.0.1:80", {ip("10.0.0.1"), 80}},
      {"http://127.0.0.1", {ip("127.0.0.1"), 1080}},
      {"https://127.0.0.1", {ip("127.0.0.1"), 443}},
      {"127.0.0.1:80", {ip("127.0.0.1"), 80}},
      {"http://[::1]:80", {ip("::1"), 80}},
      {"http://user:pw@192.168.1.2:3128", {ip("192.168.1.2"), 3128}},
  };
  for (const auto& [proxy, expected] : cases) {
    EXPECT_EQ(proxy_addresses(std::string(proxy)), std::vector<PeerAddress>{expected}) << proxy;
  }
}

TEST(IpLiteral, ReadsOnlyPlainForms) {
  EXPECT_EQ(parse_ip_literal("[::1]"), ip("::1"));
  // Short, hexadecimal and zero-led forms are refused because readers disagree on them: 01 may be
  // octal or decimal. Half a bracket pair or a trailing dot is refused too.
  for (const char* refused : {"127.1", "0x7f.0.0.1", "01.2.3.4", "1.2.3.256", "1.2.3", "", "a",
                              "1.2.3.4.", "[::1", "1:2"}) {
    EXPECT_FALSE(parse_ip_literal(refused)) << refused;
  }
}

}  // namespace
}  // namespace karvelo::net
