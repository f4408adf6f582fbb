// The pull reader on whole JSON texts: accepted forms, every syntax refusal with its position,
// number classification and the depth limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/number.h"
#include "json/parse.h"
#include "json/writer.h"
#include "test_records.h"

namespace karvelo::json_test {
namespace {

// Both strings are compared exactly, so a row also pins number spelling, member order, repeated
// keys and the choice of escapes, not just an equal value.
struct Accepted {
  std::string text;
  std::string written;  // the value written back compactly
};

TEST(TextReader, AcceptsStrictJsonAndKeepsWhatWasWritten) {
  const Accepted cases[] = {
      {" \t\r\nnull\n ", "null"},
      {"[true,false]", "[true,false]"},
      {"[0, -0, 5, 5.0, 5e0, -12.5E-3, 18446744073709551616]",
       "[0,-0,5,5.0,5e0,-12.5E-3,18446744073709551616]"},
      {R"({"b":[],"a":{},"b":1})", R"({"b":[],"a":{},"b":1})"},
      {R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")",
       "\"\xC3\xA9\xF0\x9F\x98\x80/\\b\\f\\n\\r\\t\\\"\\\\\""},
      {"\"\\u0000\"", "\"\\u0000\""},
      {"\"\xE2\x82\xAC \xF4\x8F\xBF\xBF\"", "\"\xE2\x82\xAC \xF4\x8F\xBF\xBF\""},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"1e-400", "1e-400"},
      {"[1e400,-1e309]", "[1e400,-1e309]"},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = json::parse_value(c.text);
    // The assertion guards the dereference below. It also leaves the whole test, so rows after a
    // failed one are not run.
    ASSERT_TRUE(value.ok()) << value.error().message();
    EXPECT_EQ(json::to_json(*value), c.written);
  }
}

struct Refused {
  std::string text;
  std::string message;
};

TEST(TextReader, RefusesMalformedTextWithItsPosition) {
  const Refused cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"\x01", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},  // a surrogate
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},      // overlong
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
      {"\xC3\xA9", "expected value at line 1 column 1"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = json::parse_value(c.text);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().message(), c.message);
  }
}

TEST(TextReader, ErrorCarriesDescriptionAndPositionApart) {
  const auto value = json::parse_value("[\n1,,]");
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().description(), "expected value");
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(value.error().position(), (json::Position{2, 3}));
  EXPECT_STREQ(value.error().what(), "expected value at line 2 column 3");
}

struct Classified {
  std::string literal;
  json::NumberClass cls;
};

// The spelling decides the class, not the numeric value: a point or an exponent makes a float even
// of a whole number, and `-0` is a float because an integer zero would lose its sign. Integers
// that fit neither 64-bit type also become floats: 18446744073709551615 is the last unsigned one,
// and -9223372036854775808 the last negative one.
TEST(Number, ClassifiesByLiteralText) {
  using C = json::NumberClass;
  const Classified cases[] = {
      {"5", C::kUnsigned},
      {"5.0", C::kFloat},
      {"5e0", C::kFloat},
      {"-0", C::kFloat},
      {"-0.0", C::kFloat},
      {"-5", C::kNegative},
      {"2147483648", C::kUnsigned},
      {"18446744073709551615", C::kUnsigned},
      {"18446744073709551616", C::kFloat},
      {"-9223372036854775808", C::kNegative},
      {"-9223372036854775809", C::kFloat},
  };
  for (const Classified& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(json::Number::classify(c.literal).cls, c.cls);
  }
  EXPECT_EQ(json::Number::classify("18446744073709551615").unsigned_value, UINT64_MAX);
  EXPECT_EQ(json::Number::classify("-9223372036854775808").negative_value, INT64_MIN);
}

// The two integer faults stay apart: a literal of an integer class that does not fit the target is
// out of range, while one of the float class is not an integer, even `1.0`, whose value would fit.
TEST(Number, ConvertsWithinTheTargetRange) {
  using F = json::NumberFault;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  EXPECT_EQ(json::to_integer(json::Number::classify("2147483647"), i32), F::kNone);
  EXPECT_EQ(i32, 2147483647);
  EXPECT_EQ(json::to_integer(json::Number::classify("2147483648"), i32), F::kOutOfRange);
  EXPECT_EQ(json::to_integer(json::Number::classify("-1"), u32), F::kOutOfRange);
  EXPECT_EQ(json::to_integer(json::Number::classify("1.0"), u32), F::kNotInteger);

  // Starting away from zero lets the check after the underflow tell a written zero from an
  // untouched variable.
  float f = 1;
  EXPECT_EQ(json::to_floating(json::Number::classify("1e39"), f), F::kOutOfRange);
  // Overflow and underflow differ: 1e39 is beyond the largest float, about 3.4e38, and is refused,
  // while -1e-50 is too small to represent and rounds to a zero that keeps its sign.
  EXPECT_EQ(json::to_floating(json::Number::classify("-1e-50"), f), F::kNone);
  // Negative zero compares equal to 0, so the sign needs its own test.
  EXPECT_TRUE(f == 0 && std::signbit(f));
  EXPECT_EQ(json::to_floating(json::Number::classify("7"), f), F::kNone);
  EXPECT_EQ(f, 7.0f);
  double d = 0;
  EXPECT_EQ(json::to_floating(json::Number::classify("1e-400"), d), F::kNone);
  EXPECT_EQ(d, 0.0);
}

// Repeats `open` and `close` equally often around `inner`: two levels of brackets around `1` give
// `[[1]]`. With zero levels only `inner` is left.
std::string nested(int levels, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// The limit falls on the opening of the 128th container. An array level is one byte long, so that
// bracket is at column 128; an object level takes the five bytes of `{"a":`, so only the
// description is compared there.
TEST(TextReader, ReadsDepth127AndRefusesThe128thLevel) {
  EXPECT_TRUE(json::parse_value(nested(127, "[", "", "]")).ok());
  EXPECT_TRUE(json::parse_value(nested(127, R"({"a":)", "1", "}")).ok());

  const auto arrays = json::parse_value(nested(128, "[", "", "]"));
  ASSERT_FALSE(arrays.ok());
  EXPECT_EQ(arrays.error().message(), "recursion limit exceeded at line 1 column 128");
  const auto objects = json::parse_value(nested(128, R"({"a":)", "1", "}"));
  ASSERT_FALSE(objects.ok());
  EXPECT_EQ(objects.error().description(), "recursion limit exceeded");
}

// Levels are counted while open, not in total. The empty `siblings` list closes before `extra`
// starts and gives its level back; otherwise 3 + 125 would already pass 127.
TEST(TextReader, DepthCountsRecordsListsAndKeptValuesTogether) {
  // The record and its list take two levels; a kept value inside may take 125 more.
  const std::string head = R"({"id":"x","gated":true,"likes":0,"downloads":0,"code":0,)"
                           R"("created":0,"score":0,"siblings":[],"extra":)";
  EXPECT_TRUE(json::parse<std::vector<HubModel>>("[" + head + nested(125, "[", "", "]") + "}]"));
  // One more bracket makes 2 + 126 = 128 levels.
  const auto deeper =
      json::parse<std::vector<HubModel>>("[" + head + nested(126, "[", "", "]") + "}]");
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().description(), "recursion limit exceeded");
}

// `ignored` is no field of the record, so its 1048576 nested lists fall outside the depth limit,
// and a skip that recursed once per level could exhaust the stack. Reading `content` afterwards
// shows that the skip stopped exactly at the end of the value.
TEST(TextReader, SkipsUndeclaredValuesOfAnyDepthWithoutRecursion) {
  constexpr int kMegabyte = 1 << 20;
  const std::string deep = nested(kMegabyte, "[", "", "]");
  const auto message =
      json::parse<ModelMessage>(R"({"role":"r","ignored":)" + deep + R"(,"content":"c"})");
  ASSERT_TRUE(message.ok()) << message.error().message();
  EXPECT_EQ(message->content, "c");

  // Skipping still checks that the value is well-formed.
  const auto unclosed =
      json::parse<ModelMessage>(R"({"role":"r","ignored":)" + std::string(kMegabyte, '['));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error().description(), "EOF while parsing a list");
  // Column 33 is the brace standing where the `e` of `true` was due, two containers deep in the
  // skipped value.
  const auto bad =
      json::parse<ModelMessage>(R"({"role":"r","x":{"a":[1,{"b":tru}]},"content":""})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "expected ident at line 1 column 33");
}

}  // namespace
}  // namespace karvelo::json_test
