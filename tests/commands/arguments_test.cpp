// Argument reading: the four refusal texts, the 32-bit id rule, and state before arguments.
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include "json/parse.h"
#include "support/fake_app.h"

namespace karvelo::commands {
namespace {

// Each test parses its JSON with this helper, puts it in the variant that the readers take as a
// request body, and runs one read inside refusal, which turns the outcome into a string. Accepted
// and refused payloads can then be compared in the same way, mostly from one table. A reader gets
// the command's name along with the body because each refusal text quotes both the name and the
// key.
json::JsonValue args(std::string_view text) { return json::parse_value(text).value(); }

// Only a CommandError counts as a refusal; another exception type passes through and fails the
// test instead of being compared as a text. The value read is dropped, so these tests check
// acceptance, not what was returned.
std::string refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(ArgumentsTest, TextRefusals) {
  const std::string command = "md5";
  struct Case {
    const char* args;
    const char* expected;
  };
  // A missing key and a value of the wrong type are worded differently. An array body has no keys,
  // so `[]` gives the same text as `{}`, while null is a present value of the wrong type. An empty
  // string is accepted.
  const Case cases[] = {
      {R"({"value":"x"})", "(accepted)"},
      {R"({"value":""})", "(accepted)"},
      {R"({"other":1,"value":"x"})", "(accepted)"},
      {R"({})", "invalid args `value` for command `md5`: command md5 missing required key value"},
      {R"([])", "invalid args `value` for command `md5`: command md5 missing required key value"},
      {R"({"value":5})",
       "invalid args `value` for command `md5`: invalid type: integer `5`, expected a string"},
      {R"({"value":null})",
       "invalid args `value` for command `md5`: invalid type: null, expected a string"},
      {R"({"value":[1]})",
       "invalid args `value` for command `md5`: invalid type: sequence, expected a string"},
      {R"({"value":{}})",
       "invalid args `value` for command `md5`: invalid type: map, expected a string"},
      {R"({"value":true})",
       "invalid args `value` for command `md5`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::variant<json::JsonValue, RawBody> payload = args(c.args);
    const ArgumentReader arguments(command, payload);
    EXPECT_EQ(refusal([&] { arguments.text("value"); }), c.expected);
  }
}

TEST(ArgumentsTest, RawBodyAndBorrowedStringWording) {
  const std::string command = "crawl_url";
  const std::variant<json::JsonValue, RawBody> raw = RawBody{"bytes"};
  EXPECT_EQ(refusal([&] { ArgumentReader(command, raw).text("url"); }),
            "invalid args `url` for command `crawl_url`: command crawl_url expected a value for "
            "key url but the IPC call used a bytes payload");
  const std::variant<json::JsonValue, RawBody> number = args(R"({"url":1})");
  // The third argument replaces only the words after "expected", here "a string" by "a borrowed
  // string".
  EXPECT_EQ(refusal([&] { ArgumentReader(command, number).text("url", "a borrowed string"); }),
            "invalid args `url` for command `crawl_url`: invalid type: integer `1`, expected a "
            "borrowed string");
}

TEST(ArgumentsTest, Id32AcceptsOnlyWholeNumbersInRange) {
  const std::string command = "get_chat";
  // The limits are those of a signed 32-bit integer, and one past the top is refused. 4294967296
  // is 2^32, which a plain cut to 32 bits would turn into 0. 7.0 and 5e0 are whole in value but
  // refused for how they are written.
  const std::pair<const char*, bool> cases[] = {
      {R"({"id":7})", true},           {R"({"id":-1})", true},
      {R"({"id":2147483647})", true},  {R"({"id":-2147483648})", true},
      {R"({"id":2147483648})", false}, {R"({"id":4294967296})", false},
      {R"({"id":7.0})", false},        {R"({"id":5e0})", false},
      {R"({"id":"7"})", false},        {R"({"id":null})", false},
  };
  for (const auto& [text, accepted] : cases) {
    SCOPED_TRACE(text);
    const std::variant<json::JsonValue, RawBody> payload = args(text);
    const std::string outcome = refusal([&] { ArgumentReader(command, payload).id32("id"); });
    if (accepted) {
      EXPECT_EQ(outcome, "(accepted)");
    } else {
      EXPECT_TRUE(outcome.starts_with("invalid args `id` for command `get_chat`: ")) << outcome;
    }
  }
}

TEST(ArgumentsTest, StateIsLookedUpBeforeAnyArgument) {
  testing::FakeApp fake;
  struct Pool {};
  const std::string command = "get_chat";
  const std::variant<json::JsonValue, RawBody> payload = args("{}");
  const Arguments arguments(fake, command, payload);
  EXPECT_EQ(refusal([&] { arguments.state<Pool>(); }),
            "state not managed for field `state` on command `get_chat`. You must call "
            "`.manage()` before using this command");
  // The same Arguments object finds the pool now, so the lookup happens at each call to state and
  // not at construction.
  fake.state().manage(std::make_shared<Pool>());
  EXPECT_EQ(refusal([&] { arguments.state<Pool>(); }), "(accepted)");
}

}  // namespace
}  // namespace karvelo::commands
