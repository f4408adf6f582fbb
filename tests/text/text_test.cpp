// The text helpers: percent-decoding in both forms, ASCII case, decimal text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "text/ascii_case.h"
#include "text/decimal.h"
#include "text/hex_digit.h"
#include "text/percent_decode.h"

namespace karvelo::text {
namespace {

using namespace std::string_literals;

TEST(PercentDecode, DecodesPairsOfHexDigitsAndNamesTheRejects) {
  struct Case {
    std::string in;
    std::string lenient;                // percent_decode
    std::optional<std::string> strict;  // percent_decode_strict
  };
  const Case cases[] = {
      {"%41%62", "Ab", "Ab"},
      {"%2e%2E", "..", ".."},
      {"%C3%A9", "\xC3\xA9", "\xC3\xA9"},
      {"%E9", "\xE9", "\xE9"},  // any byte, not only UTF-8
      {"a%20b", "a b", "a b"},
      {"plain/path", "plain/path", "plain/path"},
      {"", "", ""},
      // A "%" without two hex digits stays in the lenient form and refuses the strict one.
      {"%", "%", std::nullopt},
      {"%4", "%4", std::nullopt},
      {"a%4", "a%4", std::nullopt},
      {"%zz", "%zz", std::nullopt},
      {"%4g", "%4g", std::nullopt},
      {"%%41", "%A", std::nullopt},
      // A NUL, decoded or literal, passes the lenient form and refuses the strict one.
      {"%00", "\0"s, std::nullopt},
      {"a\0b"s, "a\0b"s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_decode(c.in), c.lenient);
    EXPECT_EQ(percent_decode_strict(c.in), c.strict);
  }
}

TEST(HexDigitValue, ReadsBothCasesAndRefusesTheRest) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  for (char c : "gG/:@`\x80 ") EXPECT_EQ(hex_digit_value(c), -1) << int(c);
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"LOCATION", "location", true},
      {"location", "LoCaTiOn", true},
      {"", "", true},
      {"location", "locatio", false},
      {"locatio", "location", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by 0x20 but are no letters
      {"@", "`", false},
      {"\xC9", "\xE9", false},          // Latin-1 É and é: not ASCII
      {"\xC3\x89", "\xC3\xA9", false},  // UTF-8 É and é
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(equals_ascii_case(c.a, c.b), c.equal);
  }
  EXPECT_EQ(ascii_lowered("HTTPS://Host.Example/PATH_Z[@]\xC3\x89"),
            "https://host.example/path_z[@]\xC3\x89");
}

TEST(Decimal, WritesEveryIntegerTypeWhole) {
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(-7), "-7");
  EXPECT_EQ(decimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(decimal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(decimal(std::uint32_t{65535}), "65535");
  std::string out = "code: ";
  append_decimal(out, std::size_t{42});
  EXPECT_EQ(out, "code: 42");
}

}  // namespace
}  // namespace karvelo::text
