// The piece joiner carries a split character into the next piece and fails on invalid bytes
// and on an incomplete character at the end.
#include "net/encodings/utf8_pieces.h"

#include <gtest/gtest.h>

namespace karvelo::net {
namespace {

TEST(Utf8PieceJoiner, CarriesASplitCharacterIntoTheNextPiece) {
  Utf8PieceJoiner joiner;
  // "中文" split inside both characters, one byte at a time at the end.
  EXPECT_EQ(joiner.add("a\xE4").value(), "a");
  EXPECT_EQ(joiner.add("\xB8").value(), "");
  EXPECT_EQ(joiner.add("\xAD\xE6\x96").value(), "\xE4\xB8\xAD");
  EXPECT_EQ(joiner.add("\x87z").value(), "\xE6\x96\x87z");
  EXPECT_EQ(joiner.add("\xF0\x9F").value(), "");
  EXPECT_EQ(joiner.add("\x98").value(), "");
  EXPECT_EQ(joiner.add("\x80").value(), "\xF0\x9F\x98\x80");
  EXPECT_TRUE(joiner.finish().ok());
}

TEST(Utf8PieceJoiner, FailsOnInvalidBytesAndOnATailAtTheEnd) {
  Utf8PieceJoiner invalid;
  ASSERT_TRUE(invalid.add("ok").ok());
  const NetResult<std::string_view> bad = invalid.add("ab\xFF");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "invalid utf-8 sequence of 1 bytes from index 2");

  Utf8PieceJoiner carried;
  ASSERT_TRUE(carried.add("x\xE4\xB8").ok());
  const NetResult<std::string_view> broken = carried.add("A");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "invalid utf-8 sequence of 2 bytes from index 0");

  Utf8PieceJoiner tail;
  EXPECT_EQ(tail.add("abc\xE4\xB8").value(), "abc");
  const NetResult<void> end = tail.finish();
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().message(), "incomplete utf-8 byte sequence from index 3");
}

}  // namespace
}  // namespace karvelo::net
