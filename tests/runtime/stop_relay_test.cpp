// The relay is set by whichever of its tokens stops, also one stopped before it was made, and
// never by tokens that cannot stop; a relay fed by another is set only after that one is.
#include "runtime/stop_relay.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <stop_token>

namespace karvelo::runtime {
namespace {

TEST(StopRelayTest, IsSetByAnyOfItsTokensFromTheStart) {
  for (std::size_t stopped = 0; stopped < 3; ++stopped) {
    SCOPED_TRACE(stopped);
    std::array<std::stop_source, 3> sources;
    const StopRelay relay{sources[0].get_token(), std::stop_token(), sources[1].get_token(),
                          sources[2].get_token()};
    EXPECT_FALSE(relay.token().stop_requested());
    sources[stopped].request_stop();
    EXPECT_TRUE(relay.token().stop_requested());
  }
  std::stop_source before;
  before.request_stop();
  const StopRelay late{std::stop_token(), before.get_token()};
  EXPECT_TRUE(late.token().stop_requested());
  const StopRelay never{std::stop_token(), std::stop_token()};
  EXPECT_FALSE(never.token().stop_requested());
}

TEST(StopRelayTest, ARelayFedByAnotherIsSetAfterIt) {
  std::stop_source abort;
  std::stop_source shutdown;
  const StopRelay by_page{abort.get_token()};
  const StopRelay ended{shutdown.get_token(), by_page.token()};
  bool page_was_set = false;
  const std::stop_callback seen(ended.token(),
                                [&] { page_was_set = by_page.token().stop_requested(); });
  abort.request_stop();
  EXPECT_TRUE(ended.token().stop_requested());
  EXPECT_TRUE(page_was_set);
}

}  // namespace
}  // namespace karvelo::runtime
