// UTF-8 repair and percent-decoding of request paths.
#include "shell/assets/asset_text.h"

#include <gtest/gtest.h>

#include "json/utf8.h"

namespace karvelo::shell {
namespace {

constexpr std::string_view kBad = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const auto r = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += kBad;
    return out;
  };
  const std::pair<std::string_view, std::string> cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"caf\xE9", std::string("caf").append(r(1))},
      {"\xE2\x82", r(1)},  // a cut three-byte sequence
      {"a\xF0\x9F\x98"
       "b",
       std::string("a").append(r(1)).append("b")},
      {"\xFF\xFF", r(2)},
      {"\xC0\xAF", r(2)},          // overlong
      {"\xE0\x80\x80", r(3)},      // overlong
      {"\xED\xA0\x80", r(3)},      // a surrogate
      {"\xF4\x90\x80\x80", r(4)},  // past U+10FFFF
      {"\x80", r(1)},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(json::repair_utf8(in), out);
    EXPECT_EQ(!json::find_utf8_fault(in), in == out);
  }
}

// The decoding itself is tested with the text helpers; here, that the bytes are then repaired.
TEST(PercentDecodeLossy, RepairsTheDecodedBytes) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"%C3%A9", "\xC3\xA9"},
      {"%E9", std::string(kBad)},
      {"a%FFb", std::string("a").append(kBad).append("b")},
      {"%zz", "%zz"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(percent_decode_lossy(in), out);
  }
}

}  // namespace
}  // namespace karvelo::shell
