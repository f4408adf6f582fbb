// The compact writer: reply and event payloads, escaping, repaired UTF-8, numbers, kept values.
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/parse.h"
#include "test_records.h"

namespace karvelo::json_test {
namespace {

// Checks the exact text that to_json and Writer produce, so member order, commas and number form
// all count. to_json takes whole records, strings and parsed values, while Writer is driven call
// by call and read through text(). Some cases also go through the parser, to show that written
// text reads back or that parsed text is written unchanged.
TEST(Writer, WritesDeclaredRecordsInDeclarationOrder) {
  EXPECT_EQ(json::to_json(StreamChunkPayload{"abc", "piece", false, 200}),
            R"({"id":"abc","data":"piece","done":false,"status":200})");
  EXPECT_EQ(json::to_json(StreamChunkPayload{"abc", "", true, 404}),
            R"({"id":"abc","data":"","done":true,"status":404})");

  // The envelope: "data" is always present, null when there is none.
  EXPECT_EQ(json::to_json(CommandResponse<std::string>{"success", "Deleted", std::nullopt}),
            R"({"kind":"success","message":"Deleted","data":null})");
  EXPECT_EQ(json::to_json(CommandResponse<ModelMessage>{"success", "ok", ModelMessage{"u", "c"}}),
            R"({"kind":"success","message":"ok","data":{"role":"u","content":"c"}})");
  EXPECT_EQ(json::to_json(std::vector<ModelMessage>{{"a", "b"}, {"c", "d"}}),
            R"([{"role":"a","content":"b"},{"role":"c","content":"d"}])");

  ProxyConfig proxy;
  // Only two of the six fields are set; the other four, and the password inside basicAuth, must
  // come out as null rather than be left out.
  proxy.protocol = ProxyProtocol::kHttps;
  proxy.basic_auth = BasicAuth{"user", std::nullopt};
  const std::string written = json::to_json(proxy);
  EXPECT_EQ(written, R"({"enabled":null,"protocol":"HTTPS","server":null,"port":null,)"
                     R"("basicAuth":{"username":"user","password":null},"noProxy":null})");
  const auto back = json::parse<ProxyConfig>(written);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->protocol, ProxyProtocol::kHttps);
  EXPECT_EQ(back->basic_auth->username, "user");
}

TEST(Writer, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  // The slash, 0x7F and non-ASCII characters pass unchanged; a control character without a short
  // escape takes four hex digits, so 0x1F ends in 001f.
  EXPECT_EQ(json::to_json(std::string("a\"b\\c/\n\t\b\f\r\x01\x1f\x7f \xC3\xA9\xE4\xB8\xAD")),
            "\"a\\\"b\\\\c/\\n\\t\\b\\f\\r\\u0001\\u001f\x7f \xC3\xA9\xE4\xB8\xAD\"");
  // The explicit length keeps the NUL, where a string built from the pointer alone would be empty.
  EXPECT_EQ(json::to_json(std::string("\0x", 2)), "\"\\u0000x\"");
}

TEST(Writer, RepairsInvalidUtf8) {
  // Each malformed sequence becomes one U+FFFD; an incomplete one at the end too.
  EXPECT_EQ(json::to_json(std::string("a\xFF"
                                      "b\xE2\x82"
                                      "c\xE2\x82")),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\"");
  json::Writer w;
  // Keys are repaired as values are, and the stray C0 must not swallow the closing quote.
  w.begin_object().key("k\xC0").string("v").end_object();
  EXPECT_EQ(w.text(), "{\"k\xEF\xBF\xBD\":\"v\"}");
}

TEST(Writer, Numbers) {
  json::Writer w;
  // 0.1f must be written at float precision, since widened to double it would show as
  // 0.10000000149011612. The unsigned maximum does not fit a signed 64-bit type. NaN and infinity
  // have no JSON form, so they become null.
  w.begin_array()
      .integer(std::numeric_limits<std::int64_t>::min())
      .integer(std::numeric_limits<std::uint64_t>::max())
      .integer(std::uint16_t{65535})
      .floating(0.1f)
      .floating(1.0)
      .floating(-0.0)
      .floating(1e21)
      .floating(2.5e-8)
      .floating(std::numeric_limits<double>::quiet_NaN())
      .floating(std::numeric_limits<float>::infinity())
      .end_array();
  EXPECT_EQ(w.text(),
            "[-9223372036854775808,18446744073709551615,65535,0.1,1.0,-0.0,1e+21,2.5e-08,null,"
            "null]");
}

TEST(Writer, BuildsNestedValuesWithCommasInPlace) {
  json::Writer w;
  w.begin_object()
      .key("a")
      .begin_array()
      .integer(1)
      .begin_object()
      .key("b")
      .boolean(true)
      .end_object()
      .begin_array()
      .end_array()
      .end_array()
      .key("c")
      .null()
      .key("d")
      .begin_object()
      .end_object()
      .end_object();
  EXPECT_EQ(w.text(), R"({"a":[1,{"b":true},[]],"c":null,"d":{}})");
}

TEST(Writer, WritesKeptValuesAsTheyCame) {
  // 18446744073709551616 is one above the unsigned 64-bit maximum, and 1.50 or 1E+2 could lose its
  // spelling as a double, so the match needs the literal text kept.
  const std::string text = R"({"n":[1.50,-0,1E+2,18446744073709551616],"b":1,"b":{"x":""}})";
  const auto value = json::parse_value(text);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(json::to_json(*value), text);
  json::Writer w;
  w.begin_array().value(*value).string("after").end_array();
  EXPECT_EQ(w.text(), "[" + text + R"(,"after"])");
}

}  // namespace
}  // namespace karvelo::json_test
