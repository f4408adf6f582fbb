// The page's token from a random source that works, works in pieces, or keeps failing: a
// failing source ends the attempt with the reason instead of spinning.
#include "shell/headless/page_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace karvelo::shell {
namespace {

TEST(PageTokenTest, ASourceThatKeepsFailingEndsTheAttemptWithTheReason) {
  struct Case {
    const char* name;
    int failures_first;  // calls that fail before the source works (-1: it never does)
    int error;           // errno of a failing call; 0: it fills nothing
    std::size_t piece;   // bytes a working call fills
    const char* reason;  // nullptr: a token is made
  };
  const Case cases[] = {
      {"works", 0, 0, 16, nullptr},
      {"one byte a call", 0, 0, 1, nullptr},
      {"interrupted, then works", 3, EINTR, 16, nullptr},
      {"always interrupted", -1, EINTR, 16, "Interrupted system call"},
      {"fills nothing for ever", -1, 0, 16, "random source failed"},
      {"not supported", -1, ENOSYS, 16, "Function not implemented"},
      {"fails once otherwise", 1, EIO, 16, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    const RandomSource source = [&](void* buffer, std::size_t size) -> ssize_t {
      if (c.failures_first < 0 || calls++ < c.failures_first) {
        errno = c.error;
        return c.error ? -1 : 0;
      }
      const std::size_t n = std::min(size, c.piece);
      std::memset(buffer, 0xA5, n);
      return static_cast<ssize_t>(n);
    };
    std::string error;
    const auto token = make_page_token(source, error);
    if (!c.reason) {
      ASSERT_TRUE(token.has_value()) << error;
      std::string expected;
      for (int i = 0; i < 16; ++i) expected += "a5";
      EXPECT_EQ(*token, expected);
      continue;
    }
    EXPECT_FALSE(token.has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("page's token"), std::string::npos) << error;
  }
}

TEST(PageTokenTest, TheSystemSourceGivesADifferentTokenEachTime) {
  std::string error;
  const auto first = make_page_token(&system_random, error);
  const auto second = make_page_token(&system_random, error);
  ASSERT_TRUE(first && second) << error;
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace karvelo::shell
