// The JSON forms of the chat, prompt and configuration records and of Params, as the command
// arguments read them (object and array forms, the refusal texts) and as the replies write them.
#include <gtest/gtest.h>

#include <string>

#include "json/parse.h"
#include "json/writer.h"
#include "store/chat.h"
#include "store/config.h"
#include "store/paging.h"
#include "store/prompt.h"

namespace karvelo::store {
namespace {

// "accepted" or the reader's refusal, for a value read as a command argument.
template <class T>
std::string refusal(const std::string& text) {
  // Parsing comes first and has its own prefix, so a typing mistake in a test's JSON cannot pass
  // for a refusal by the typed reader, whose message is returned unchanged.
  const auto value = json::parse_value(text);
  if (!value.ok()) return "not JSON: " + value.error().message();
  const auto read = json::from_value<T>(*value);
  return read.ok() ? "accepted" : read.error().message();
}

// One input with its exact expected result: "accepted" or the full refusal text. Replies depend on
// these texts, so they are compared whole.
struct Case {
  std::string json;
  std::string outcome;
};

// A complete chat in object form. Its messages member is a string that happens to hold JSON, not
// an array.
constexpr const char* kChat =
    R"({"id":0,"title":"t","model":"m","plugin":null,"shared":false,"marked":true,)"
    R"("messages":"[]","create_time":1,"update_time":2,"status":1})";

// Object keys may come in any order, unknown ones are skipped, and only plugin and messages may be
// left out. The array form has no such freedom: it needs exactly ten elements, with null standing
// for an absent text.
TEST(ChatForm, ReadsObjectsAndArraysAndRefusesTheRest) {
  // Where several things are wrong, the cases fix which is reported. A bad value is refused as it
  // is read, so a null title wins over the missing model; among missing keys, id is named before
  // the others. Integers must be written as such: 7.0 and 1e3 are refused although whole, and
  // 2147483648 is one more than a 32-bit id can hold.
  const Case cases[] = {
      {kChat, "accepted"},
      {R"({"status":1,"update_time":2,"create_time":1,"marked":false,"shared":false,)"
       R"("model":"m","title":"t","id":5,"extra":{"deep":[1,2]}})",
       "accepted"},
      {R"([0,"t","m",null,false,false,null,1,1,1])", "accepted"},
      {R"([0,"t","m","p",false,false,"[]",1,1,1])", "accepted"},
      {R"([0,"t","m",null,false,false,null,1,1])",
       "invalid length 9, expected struct Model with 10 elements"},
      {R"([0,"t","m",null,false,false,null,1,1,1,1])",
       "invalid length 11, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct Model with 10 elements"},
      {R"({"title":"t"})", "missing field `id`"},
      {R"({"id":1,"title":"t","model":"m","shared":false,"create_time":1,"update_time":1,)"
       R"("status":1})",
       "missing field `marked`"},
      {R"({"id":1,"model":"m","shared":false,"marked":false,"create_time":1,"update_time":1})",
       "missing field `title`"},
      {R"({"id":1,"title":null})", "invalid type: null, expected a string"},
      {R"({"id":1,"title":"t","model":"m","shared":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"id":2147483648})", "invalid number"},
      {R"({"id":7.0})", "invalid number"},
      {R"({"id":"7"})", "invalid type: string \"7\", expected i32"},
      {R"({"id":1,"title":"t","model":"m","shared":false,"marked":false,"create_time":1e3})",
       "invalid number"},
      {R"({"id":1,"title":"t","model":"m","plugin":5})",
       "invalid type: integer `5`, expected a string"},
      {R"("chat")", "invalid type: string \"chat\", expected struct Model"},
      {"null", "invalid type: null, expected struct Model"},
      {"7", "invalid type: integer `7`, expected struct Model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(refusal<chat::Model>(c.json), c.outcome);
  }
}

TEST(ChatForm, EveryTypeEdgeFitsItsWidth) {
  // Uses the array form, so each limit is matched to its member by position alone: the smallest id
  // first, the largest status last.
  const auto read = json::from_value<chat::Model>(
      json::parse_value(R"([-2147483648,"","",null,true,false,null,-9223372036854775808,)"
                        R"(9223372036854775807,2147483647])")
          .value());
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->id, INT32_MIN);
  EXPECT_EQ(read->create_time, INT64_MIN);
  EXPECT_EQ(read->update_time, INT64_MAX);
  EXPECT_EQ(read->status, INT32_MAX);
  EXPECT_FALSE(read->plugin.has_value());
  // One above the largest signed 64-bit value, in the create_time position, must be refused rather
  // than wrapped to a negative number.
  EXPECT_EQ(refusal<chat::Model>(R"([0,"","",null,true,false,null,9223372036854775808,1,1])"),
            "invalid number");
}

TEST(ChatForm, WritesTheTenKeysInOrderWithAbsentTextsAsNull) {
  // plugin, marked and messages are left untouched here, so the expected text also fixes their
  // defaults: null, false and null. The absent texts are written out, not dropped.
  chat::Model chat;
  chat.id = 3;
  // Letters outside ASCII are written as they are, while the quotes and the line feed must be
  // escaped.
  chat.title = "Grüße \"quoted\"\n";
  chat.model = "qwen:7b";
  chat.shared = true;
  chat.create_time = -1;
  chat.update_time = 1700000000000;
  chat.status = 1;
  EXPECT_EQ(json::to_json(chat),
            R"({"id":3,"title":"Grüße \"quoted\"\n","model":"qwen:7b","plugin":null,)"
            R"("shared":true,"marked":false,"messages":null,"create_time":-1,)"
            R"("update_time":1700000000000,"status":1})");
  chat.plugin = "web";
  chat.messages = R"([{"role":"user","content":"hi"}])";
  // The messages now contain quotes of their own, so reading the text back shows that escaping and
  // unescaping cancel out.
  const auto back = json::parse<chat::Model>(json::to_json(chat));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, chat);
}

TEST(PromptForm, ReadsEveryKeyAsRequired) {
  // The closing brace is left off so that a case can append a further key before closing the
  // object.
  const std::string full =
      R"({"id":0,"title":"","role":"system","content":"c","order":-3,"icon":"star",)"
      R"("top":true,"enable":false,"create_time":1,"update_time":2)";
  // Prompts have no optional member: leaving out order alone is refused. The unknown eleventh key
  // is skipped in an object, but an eleventh array element is an error.
  const Case cases[] = {
      {full + "}", "accepted"},
      {full + R"(,"eleventh":null})", "accepted"},
      {R"([0,"t","r","c",1,"i",false,true,1,2])", "accepted"},
      {R"([0,"t","r","c",1,"i",false,true,1])",
       "invalid length 9, expected struct Model with 10 elements"},
      {R"([0,"t","r","c",1,"i",false,true,1,2,3])",
       "invalid length 11, expected fewer elements in array"},
      {R"({"id":0,"title":"t","role":"r","content":"c","icon":"i","top":true,"enable":true,)"
       R"("create_time":1,"update_time":2})",
       "missing field `order`"},
      {R"({"title":"t"})", "missing field `id`"},
      {R"({"id":0,"title":null})", "invalid type: null, expected a string"},
      {R"({"id":0,"title":"t","role":"r","content":"c","order":1,"icon":"i","top":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"id":0,"title":"t","role":"r","content":"c","order":2147483648})", "invalid number"},
      {"true", "invalid type: boolean `true`, expected struct Model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(refusal<prompt::Model>(c.json), c.outcome);
  }
  const auto read = json::from_value<prompt::Model>(json::parse_value(full + "}").value());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->order, -3);
  // The input lists its keys in the order the writer uses and has no spaces, so writing the record
  // must reproduce it character for character.
  EXPECT_EQ(json::to_json(*read), full + "}");
}

TEST(ConfigForm, ReadsTwoTexts) {
  // Both members are required strings. Empty texts are accepted, but null is not the same as empty
  // and is refused, as is a number.
  const Case cases[] = {
      {R"({"id":"theme","value":"dark"})", "accepted"},
      {R"({"value":"","id":"","other":1})", "accepted"},
      {R"(["theme","dark"])", "accepted"},
      {R"(["theme"])", "invalid length 1, expected struct Model with 2 elements"},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
      {"{}", "missing field `id`"},
      {R"({"id":"k"})", "missing field `value`"},
      {R"({"id":7,"value":"v"})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"k","value":null})", "invalid type: null, expected a string"},
      {R"("k=v")", "invalid type: string \"k=v\", expected struct Model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(refusal<config::Model>(c.json), c.outcome);
  }
  // The id is three characters long, with a single backslash that doubles when written; the raw
  // string shows the doubled form.
  EXPECT_EQ(json::to_json(config::Model{"a\\b", "ü"}), R"({"id":"a\\b","value":"ü"})");
}

TEST(ParamsForm, EveryMemberIsOptional) {
  // Members may be missing or null in an object, but an array must still have all three places.
  // 18446744073709551615 is the largest unsigned 64-bit value and is accepted as a page; one more
  // is refused, and so are -1, 1.0 and 1e2.
  const Case cases[] = {
      {"{}", "accepted"},
      {R"({"page":null,"size":null,"keyword":null,"sort":"x"})", "accepted"},
      {"[null,null,null]", "accepted"},
      {R"([2,5,"a_c"])", "accepted"},
      {R"({"page":18446744073709551615})", "accepted"},
      {R"({"page":18446744073709551616})", "invalid number"},
      {"[1,2]", "invalid length 2, expected struct Params with 3 elements"},
      {"[1,2,null,4]", "invalid length 4, expected fewer elements in array"},
      {R"({"page":1.0})", "invalid number"},
      {R"({"page":-1})", "invalid number"},
      {R"({"page":1e2})", "invalid number"},
      {R"({"page":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"size":true})", "invalid type: boolean `true`, expected u64"},
      {R"({"keyword":5})", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected struct Params"},
      {"3", "invalid type: integer `3`, expected struct Params"},
      {R"("params")", "invalid type: string \"params\", expected struct Params"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(refusal<Params>(c.json), c.outcome);
  }
  const auto read = json::from_value<Params>(json::parse_value(R"([2,null," "])").value());
  ASSERT_TRUE(read.ok());
  // The reader keeps what it was given: an absent size stays absent instead of getting a default,
  // and a keyword of one space is not trimmed.
  EXPECT_EQ(read->page, 2u);
  EXPECT_FALSE(read->size.has_value());
  EXPECT_EQ(read->keyword, " ");
}

}  // namespace
}  // namespace karvelo::store
