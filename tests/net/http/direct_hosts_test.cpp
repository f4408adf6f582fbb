// The no-proxy list handed to libcurl: the request's own list or the system's, always with the
// loopback addresses.
#include "net/http/direct_hosts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace karvelo::net {
namespace {

constexpr const char* kLoopback = "127.0.0.0/8,localhost,::1";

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
    EXPECT_EQ(direct_hosts(list), expected);
  }
  unsetenv("no_proxy");
  setenv("NO_PROXY", "*", 1);
  EXPECT_EQ(direct_hosts(std::nullopt), "*");
  unsetenv("NO_PROXY");
  EXPECT_EQ(direct_hosts(std::nullopt), kLoopback);
}

}  // namespace
}  // namespace karvelo::net
