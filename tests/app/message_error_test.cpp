// The layers' message errors over one base, and handing one up a layer.
#include "app/message_error.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "fetch/fetch_error.h"
#include "hub/hub_error.h"
#include "net/net_error.h"

namespace karvelo::app {
namespace {

// Each layer's error is its own type: one never converts into another by accident.
static_assert(!std::is_convertible_v<net::NetError, hub::HubError>);
static_assert(!std::is_convertible_v<hub::HubError, fetch::FetchError>);
static_assert(!std::is_convertible_v<std::string, net::NetError>);

TEST(MessageError, PassUpKeepsTheTextByteForByte) {
  const std::string text = "error sending request for url (https://h\xC3\xA9/)";
  const net::NetError low(text);
  const hub::HubError up = pass_up<hub::HubError>(low);
  EXPECT_EQ(up.message(), text);
  const net::NetResult<int> failed = low;
  EXPECT_EQ(pass_up<fetch::FetchError>(failed.error()).message(), text);
}

}  // namespace
}  // namespace karvelo::app
