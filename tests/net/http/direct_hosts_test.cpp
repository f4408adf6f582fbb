// The no-proxy list handed to libcurl: the request's own list or the system's, always with the
// loopback addresses.
#include "net/http/direct_hosts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace karvelo::net {
namespace {

constexpr const char* kLoopback = "127.0.0.0/8,localhost,::1,::ffff:127.0.0.0/104";

const Url& elsewhere() {
  static const Url url = parse_url("http://example.com/").value();
  return url;
}

TEST(DirectHostsTest, LoopbackIsAlwaysReachedDirectly) {
  unsetenv("NO_PROXY");
  setenv("no_proxy", " a.example ,, 10.0.0.0/8", 1);
  const std::pair<std::optional<std::vector<std::string>>, std::string> cases[] = {
      {std::nullopt, std::string("a.example,10.0.0.0/8,") + kLoopback},
      {std::vector<std::string>{}, kLoopback},
      {std::vector<std::string>{"b.example", ""}, std::string("b.example,") + kLoopback},
      {std::vector<std::string>{"b.example", "*"}, "*"},
  };
  for (const auto& [list, expected] : cases) {
    EXPECT_EQ(direct_hosts(list, elsewhere()), expected);
  }
  unsetenv("no_proxy");
  setenv("NO_PROXY", "*", 1);
  EXPECT_EQ(direct_hosts(std::nullopt, elsewhere()), "*");
  unsetenv("NO_PROXY");
  EXPECT_EQ(direct_hosts(std::nullopt, elsewhere()), kLoopback);
  // An IPv6 loopback address is named itself too, as libcurl matches no network against it.
  for (const auto& [address, named] : std::vector<std::pair<const char*, std::string>>{
           {"http://[::ffff:127.0.0.9]:8/", ",::ffff:7f00:9"},
           {"http://[::1]/", ",::1"},
           {"http://127.0.0.2/", ""},
           {"http://[::ffff:10.0.0.1]/", ""}}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(direct_hosts(std::nullopt, parse_url(address).value()), kLoopback + named);
  }
}

}  // namespace
}  // namespace karvelo::net
