// JsonValue: literal numbers, ordered members with repeats, lookup, and reading records from it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "json/parse.h"
#include "test_records.h"

namespace karvelo::json_test {
namespace {

TEST(JsonValue, KeepsLiteralsOrderAndRepeatedKeys) {
  const auto value = json::parse_value(R"({"b":1.50,"a":[true,null,"x"],"b":-0})");
  ASSERT_TRUE(value.ok());
  const auto& members = value->as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "b");
  EXPECT_EQ(members[0].second.number_text(), "1.50");
  EXPECT_EQ(members[1].second.as_array()[2].as_string(), "x");
  // Lookup gives the last value of a repeated key.
  EXPECT_EQ(value->find("b")->number_text(), "-0");
  EXPECT_EQ(value->find("c"), nullptr);
  EXPECT_EQ(members[1].second.find("a"), nullptr);  // not an object

  EXPECT_EQ(*json::parse_value("[1.0]"), *json::parse_value(" [ 1.0 ] "));
  EXPECT_NE(*json::parse_value("[1.0]"), *json::parse_value("[1]"));
}

TEST(JsonValue, BuildsOnlyValidNumbers) {
  EXPECT_EQ(json::JsonValue::number("-12.5e3").number_text(), "-12.5e3");
  EXPECT_EQ(json::JsonValue::number("1e400").number_text(), "1e400");
  for (const char* bad : {"", "01", "1.", "+1", "1 ", " 1", "1,", "NaN", "1e"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(json::JsonValue::number(bad), std::invalid_argument);
  }
}

TEST(JsonValue, RecordsReadFromAnArgumentObject) {
  // The command layer parses the arguments once and reads each argument from its key.
  json::JsonValue::Object args;
  args.emplace_back("id", json::JsonValue::number("7"));
  args.emplace_back("args", json::JsonValue(json::JsonValue::Object{
                                {"model", "qwen"},
                                {"tag", "7b"},
                                {"messages", json::JsonValue::Array{}},
                                {"ctx_size", json::JsonValue::number("512")}}));
  const json::JsonValue request(std::move(args));
  const auto id = json::from_value<std::int32_t>(*request.find("id"));
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, 7);
  const auto model_args = json::from_value<ModelArgs>(*request.find("args"));
  ASSERT_TRUE(model_args.ok()) << model_args.error().message();
  EXPECT_EQ(model_args->ctx_size, 512u);

  // A text argument takes a string only.
  EXPECT_EQ(json::from_value<std::string>(*request.find("id")).error().message(),
            "invalid type: integer `7`, expected a string");
  for (const char* number : {"7.0", "4294967296", "1e0"}) {
    EXPECT_EQ(json::from_value<std::int32_t>(json::JsonValue::number(number)).error().message(),
              "invalid number");
  }
}

}  // namespace
}  // namespace karvelo::json_test
