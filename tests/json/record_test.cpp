// The record framework over both entry points: ModelArgs and ModelMessage as command arguments
// (text and already-parsed value), hub records (integer ranges, untagged choices, lists,
// kept values), unit variants, optional-only records and the catch-all map.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "json/parse.h"
#include "test_records.h"

namespace karvelo::json_test {
namespace {

// Folds success and failure into one string, so a table can list accepted and refused texts side
// by side. The message includes the position.
template <class T>
std::string text_refusal(const std::string& text) {
  const auto result = json::parse<T>(text);
  return result.ok() ? "accepted" : result.error().message();
}

// Runs the two stages separately: text to a generic value, then value to `T`. The prefix marks a
// failure of the first stage, where `T` was not yet involved. Refusals of the second stage carry
// no line or column, since the expected strings for that path have none.
template <class T>
std::string value_refusal(const std::string& text) {
  const auto value = json::parse_value(text);
  if (!value.ok()) return "not JSON: " + value.error().message();
  const auto result = json::from_value<T>(*value);
  return result.ok() ? "accepted" : result.error().message();
}

// Concatenation in one place (GCC 12 warns wrongly about chains of std::string +).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// The object is left open, without its braces. `args` adds them, so `extra` must be empty or start
// with a comma. With the opening brace this head takes 40 bytes, so that comma is at column 41;
// changing the head shifts the expected columns of the rows built on it.
constexpr const char* kHead = R"("model":"qwen","tag":"7b","messages":[])";

std::string args(const std::string& extra) { return join({"{", kHead, extra, "}"}); }

// The same text may be refused for different reasons on the two paths, so both strings are kept
// instead of deriving one from the other.
struct BothPaths {
  std::string text;
  std::string from_text;   // the refusal when read from text ("accepted" when read)
  std::string from_value;  // the refusal when read from an already-parsed value
};

// A scalar of the wrong type or range is reported at its last byte: `,"seed":-1` adds 10 bytes to
// the 40 of the head, hence column 50. A list or map of the wrong type is reported at its opening
// bracket, and a missing field at the closing brace. From a parsed value, range and integer faults
// shrink to `invalid number`, except the zero `ctx_size`. Surplus array elements are trailing
// characters in text, but a length fault in a value, whose size is already known.
TEST(ModelArgs, RefusalsFromTextAndFromValue) {
  const BothPaths cases[] = {
      {args(""), "accepted", "accepted"},
      {args(R"(,"ctx_size":null,"stream":true,"x":{"y":[1]})"), "accepted", "accepted"},
      {args(R"(,"ctx_size":0)"),
       "invalid value: integer `0`, expected a nonzero u32 at line 1 column 53",
       "invalid value: integer `0`, expected a nonzero u32"},
      {args(R"(,"seed":-1)"), "invalid value: integer `-1`, expected u32 at line 1 column 50",
       "invalid number"},
      {args(R"(,"seed":4294967295)"), "accepted", "accepted"},
      {args(R"(,"seed":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 58", "invalid number"},
      {args(R"(,"threads":4.0)"),
       "invalid type: floating point `4.0`, expected i32 at line 1 column 54", "invalid number"},
      {args(R"(,"top_k":1e2)"),
       "invalid type: floating point `1e2`, expected i32 at line 1 column 52", "invalid number"},
      {args(R"(,"threads":-0)"),
       "invalid type: floating point `-0`, expected i32 at line 1 column 53", "invalid number"},
      {args(R"(,"top_p":1,"temperature":0.7)"), "accepted", "accepted"},
      {args(R"(,"temperature":1e39)"),
       "invalid value: floating point `1e39`, expected f32 at line 1 column 59", "invalid number"},
      {args(R"(,"seed":"5")"), "invalid type: string \"5\", expected u32 at line 1 column 51",
       "invalid type: string \"5\", expected u32"},
      {args(R"(,"top_p":true)"), "invalid type: boolean `true`, expected f32 at line 1 column 53",
       "invalid type: boolean `true`, expected f32"},
      {args(R"(,"model":"b")"), "duplicate field `model` at line 1 column 48",
       "duplicate field `model`"},
      {args(R"(,"seed":null,"seed":1)"), "duplicate field `seed` at line 1 column 59",
       "duplicate field `seed`"},
      {R"({"model":5})", "invalid type: integer `5`, expected a string at line 1 column 10",
       "invalid type: integer `5`, expected a string"},
      {R"({"model":null})", "invalid type: null, expected a string at line 1 column 13",
       "invalid type: null, expected a string"},
      {R"({"model":"a","tag":"b","messages":{}})",
       "invalid type: map, expected a sequence at line 1 column 35",
       "invalid type: map, expected a sequence"},
      {R"({"model":"a","tag":"b","messages":"x"})",
       "invalid type: string \"x\", expected a sequence at line 1 column 37",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"messages":[]})", "missing field `model` at line 1 column 15", "missing field `model`"},
      {R"({"model":"a"})", "missing field `tag` at line 1 column 13", "missing field `tag`"},
      {R"({"model":"a","tag":"b","messages":[{"role":"user"}]})",
       "missing field `content` at line 1 column 50", "missing field `content`"},
      {R"({"model":"a","tag":"b","messages":[{"content":"hi"}]})",
       "missing field `role` at line 1 column 51", "missing field `role`"},
      {R"({"model":"a","tag":"b","messages":[["user"]]})",
       "invalid length 1, expected struct ModelMessage with 2 elements at line 1 column 43",
       "invalid length 1, expected struct ModelMessage with 2 elements"},
      {R"({"model":"a","tag":"b","messages":[["user","hi","x"]]})",
       "trailing characters at line 1 column 49",
       "invalid length 3, expected fewer elements in array"},
      {R"(["qwen","7b",[]])",
       "invalid length 3, expected struct ModelArgs with 10 elements at line 1 column 16",
       "invalid length 3, expected struct ModelArgs with 10 elements"},
      {R"(["qwen","7b",[["user","hi"]],null,null,null,null,null,null,null])", "accepted",
       "accepted"},
      {R"(["qwen","7b",[],null,null,null,null,null,null,null,null])",
       "trailing characters at line 1 column 52",
       "invalid length 11, expected fewer elements in array"},
      {R"(["qwen","7b",[],null,null,null,null,null,null,null,])",
       "trailing comma at line 1 column 52", "not JSON: trailing comma at line 1 column 52"},
      {R"("qwen")", "invalid type: string \"qwen\", expected struct ModelArgs at line 1 column 6",
       "invalid type: string \"qwen\", expected struct ModelArgs"},
      {"null", "invalid type: null, expected struct ModelArgs at line 1 column 4",
       "invalid type: null, expected struct ModelArgs"},
      {"[1]", "invalid type: integer `1`, expected a string at line 1 column 2",
       "invalid type: integer `1`, expected a string"},
  };
  for (const BothPaths& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_refusal<ModelArgs>(c.text), c.from_text);
    EXPECT_EQ(value_refusal<ModelArgs>(c.text), c.from_value);
  }
}

// The object lists its members out of order and spells the key `tag` with an escape, so fields
// must be matched by decoded name. The array has no names and must follow the order model, tag,
// messages, seed, threads, threads_batch, ctx_size, top_k, top_p, temperature. Both texts mix
// object and array messages, and both give `top_p` as the integer 1, which a float field takes.
TEST(ModelArgs, ReadsEveryFieldInBothForms) {
  const std::string object =
      R"({"temperature":0.5,"messages":[{"role":"user","content":"hi"},["assistant","yo"]],)"
      R"("top_k":40,"seed":4294967295,"\u0074ag":"7b","threads":-3,"threads_batch":8,)"
      R"("ctx_size":2048,"top_p":1,"model":"qwen"})";
  const std::string array =
      R"(["qwen","7b",[["user","hi"],{"content":"yo","role":"assistant"}],4294967295,-3,8,2048,)"
      R"(40,1,0.5])";
  for (const std::string& text : {object, array}) {
    SCOPED_TRACE(text);
    const auto from_text = json::parse<ModelArgs>(text);
    const auto parsed = json::parse_value(text);
    ASSERT_TRUE(from_text.ok()) << from_text.error().message();
    ASSERT_TRUE(parsed.ok());
    const auto from_value = json::from_value<ModelArgs>(*parsed);
    ASSERT_TRUE(from_value.ok()) << from_value.error().message();
    // Pointers to both results let one block of checks cover the two paths, so a field read
    // differently by either of them shows up here.
    for (const ModelArgs* a : {&*from_text, &*from_value}) {
      EXPECT_EQ(a->model, "qwen");
      EXPECT_EQ(a->tag, "7b");
      // Must hold before the element at index 1 is touched below.
      ASSERT_EQ(a->messages.size(), 2u);
      EXPECT_EQ(a->messages[1].role, "assistant");
      EXPECT_EQ(a->messages[1].content, "yo");
      EXPECT_EQ(a->seed, 4294967295u);
      EXPECT_EQ(a->threads, -3);
      EXPECT_EQ(a->threads_batch, 8);
      EXPECT_EQ(a->ctx_size, 2048u);
      EXPECT_EQ(a->top_k, 40);
      // 1 and 0.5 are exact in binary, so plain equality is enough for these two floats.
      EXPECT_EQ(a->top_p, 1.0f);
      EXPECT_EQ(a->temperature, 0.5f);
    }
  }
  // A null counts as leaving the field out: `seed` ends up empty, just like the optional fields
  // that are absent from the text.
  const auto bare = json::parse<ModelArgs>(args(R"(,"seed":null)"));
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->seed || bare->threads || bare->ctx_size || bare->top_p);
  EXPECT_TRUE(bare->messages.empty());
}

// The second `model` has no value at all. Reading the value first would give a syntax error at the
// brace; the expected refusal comes at column 20, the closing quote of the repeated key.
TEST(ModelArgs, DuplicateIsRefusedBeforeItsValueIsRead) {
  EXPECT_EQ(text_refusal<ModelArgs>(R"({"model":"a","model":}})"),
            "duplicate field `model` at line 1 column 20");
}

// The array form needs exactly one element: none is a length fault, while a second one is refused
// at its first byte, column 6 of `["a","b"]`. A bare string is not taken as the id. The undeclared
// `reason` is skipped, and white space around the tokens is allowed.
TEST(AbortEventPayload, AcceptsTheObjectAndTheOneElementArrayOnly) {
  for (const char* text : {R"({"id":"abc"})", R"(["abc"])", R"({"reason":"user","id":"abc"})",
                           " \t\r\n{ \"id\" : \"abc\" }\n"}) {
    SCOPED_TRACE(text);
    const auto payload = json::parse<AbortEventPayload>(text);
    ASSERT_TRUE(payload.ok()) << payload.error().message();
    EXPECT_EQ(payload->id, "abc");
  }
  // Repeating `id` is refused even with the same value, and text after the closing brace is
  // refused although the record is already complete.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"[]",
       "invalid length 0, expected struct AbortEventPayload with 1 element at line 1 column 2"},
      {R"(["a","b"])", "trailing characters at line 1 column 6"},
      {R"("abc")",
       "invalid type: string \"abc\", expected struct AbortEventPayload at line 1 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":"abc","id":"abc"})", "duplicate field `id` at line 1 column 16"},
      {R"({"id":"abc"}x)", "trailing characters at line 1 column 13"},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text_refusal<AbortEventPayload>(text), message);
  }
}

// Holds the required members and lacks only the closing brace, which the helpers add. Tests also
// edit it by searching: the first `true` must stay the value of `gated`, the first `[]` that of
// `siblings`, and no replaced value may contain a comma.
constexpr const char* kHub =
    R"({"id":"x","gated":true,"likes":0,"downloads":0,"code":0,"created":0,"score":0,)"
    R"("siblings":[])";

std::string hub(const std::string& extra) { return join({kHub, extra, "}"}); }

// Returns the description without the position, so the expected strings do not depend on the
// length of `kHub` or of `extra`.
std::string hub_refusal(const std::string& extra) {
  const auto result = json::parse<HubModel>(hub(extra));
  return result.ok() ? "accepted" : result.error().description();
}

// The complete record with `member` in place of the member of the same key.
std::string member_refusal(const std::string& member) {
  std::string text = kHub;
  // The key is cut up to and including its colon, quotes and all, so `"likes":-1` yields
  // `"likes":`, which cannot match inside a longer name.
  const std::string key = member.substr(0, member.find(':') + 1);
  const std::size_t at = text.find(key);
  // Replaces from the key up to the next comma. For `likes` the key is at offset 23 and the comma
  // at 32, so the nine bytes of `"likes":0` go. The key must occur in `kHub`: otherwise `at` is
  // npos and replace throws.
  text.replace(at, text.find(',', at) - at, member);
  const auto result = json::parse<HubModel>(text + "}");
  return result.ok() ? "accepted" : result.error().description();
}

// The first table adds members to a complete record, so a second `likes` fails as a duplicate
// before its range matters, and a null `author` still counts as a first occurrence.
TEST(HubModel, IntegerRangesAndFloats) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(,"likes":4294967295)", "duplicate field `likes`"},
      {R"(,"author":null,"author":"a")", "duplicate field `author`"},
  };
  for (const auto& [extra, message] : cases) EXPECT_EQ(hub_refusal(extra), message);

  // These rows replace a member instead, so that the range check is reached. The wording depends
  // on the 64-bit class: 9223372036854775808 fits an unsigned 64-bit integer, so for `created` it
  // is an integer out of range, while -9223372036854775809 fits no 64-bit integer and is refused
  // as a floating point number. `score` takes the integer 7 but no null, as it is not optional.
  const std::pair<std::string, std::string> values[] = {
      {R"("likes":4294967295)", "accepted"},
      {R"("likes":4294967296)", "invalid value: integer `4294967296`, expected u32"},
      {R"("likes":-1)", "invalid value: integer `-1`, expected u32"},
      {R"("likes":3.0)", "invalid type: floating point `3.0`, expected u32"},
      {R"("likes":3e0)", "invalid type: floating point `3e0`, expected u32"},
      {R"("downloads":18446744073709551615)", "accepted"},
      {R"("downloads":18446744073709551616)",
       "invalid type: floating point `18446744073709551616`, expected u64"},
      {R"("downloads":-1)", "invalid value: integer `-1`, expected u64"},
      {R"("code":-2147483648)", "accepted"},
      {R"("code":2147483648)", "invalid value: integer `2147483648`, expected i32"},
      {R"("code":"1")", "invalid type: string \"1\", expected i32"},
      {R"("created":-9223372036854775808)", "accepted"},
      {R"("created":9223372036854775808)",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("created":-9223372036854775809)",
       "invalid type: floating point `-9223372036854775809`, expected i64"},
      {R"("score":7)", "accepted"},
      {R"("score":null)", "invalid type: null, expected f32"},
      {R"("id":null)", "invalid type: null, expected a string"},
  };
  for (const auto& [member, message] : values) {
    SCOPED_TRACE(member);
    EXPECT_EQ(member_refusal(member), message);
  }
  const auto model = json::parse<HubModel>(hub(""));
  ASSERT_TRUE(model.ok());
  EXPECT_EQ(model->score, 0.0f);
}

// A literal too large for a double must not fail before a declared type asks for its value. One
// literal is therefore tried in three places: skipped, kept, and read into a field.
TEST(HubModel, NumbersOfAnyMagnitudeAreSkippedAndKeptByTheirDigits) {
  struct Case {
    std::string literal;
    std::string as_score;    // in the declared f32 field
    std::string as_created;  // in the declared i64 field
  };
  // 400 digits without point or exponent: too long for any 64-bit integer, so it counts as
  // floating point, and as a float it overflows.
  const std::string nines(400, '9');
  // The two columns fail independently. The 30-digit number is about 1.2e29, within a float's
  // range but beyond 64-bit integers, so only `created` refuses it. The tiny one rounds to zero
  // for `score`, yet its exponent still makes it a non-integer.
  const Case cases[] = {
      {"1e400", "invalid value: floating point `1e400`, expected f32",
       "invalid type: floating point `1e400`, expected i64"},
      {"-1e309", "invalid value: floating point `-1e309`, expected f32",
       "invalid type: floating point `-1e309`, expected i64"},
      {"123456789012345678901234567890", "accepted",
       "invalid type: floating point `123456789012345678901234567890`, expected i64"},
      {nines, join({"invalid value: floating point `", nines, "`, expected f32"}),
       join({"invalid type: floating point `", nines, "`, expected i64"})},
      {"1e-99999999999", "accepted", "invalid type: floating point `1e-99999999999`, expected i64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // Undeclared: skipped, at any depth.
    EXPECT_EQ(hub_refusal(join({R"(,"big":)", c.literal, R"(,"more":[{"n":)", c.literal, "}]"})),
              "accepted");
    // Kept: held by the digits as written, from text and from an already-parsed value.
    const auto model = json::parse<HubModel>(hub(join({R"(,"extra":[)", c.literal, "]"})));
    ASSERT_TRUE(model.ok()) << model.error().message();
    EXPECT_EQ(json::to_json(*model->extra), join({"[", c.literal, "]"}));
    const auto value = json::parse_value(join({R"({"Name":"n","big":)", c.literal, "}"}));
    ASSERT_TRUE(value.ok()) << value.error().message();
    const auto detail = json::from_value<Detail>(*value);
    ASSERT_TRUE(detail.ok()) << detail.error().message();
    // Compares the stored digits themselves; going through a double would turn the 30-digit
    // literal into a rounded value.
    EXPECT_EQ(detail->others.at("big").number_text(), c.literal);
    // Declared: only the field's type may refuse it.
    EXPECT_EQ(member_refusal(join({R"("score":)", c.literal})), c.as_score);
    EXPECT_EQ(member_refusal(join({R"("created":)", c.literal})), c.as_created);
  }
}

// With several fields absent only the first in declaration order is named. The second text lacks
// both `likes` and `siblings` and reports `likes`, at the closing brace in column 66.
TEST(HubModel, MissingFieldsInDeclarationOrder) {
  EXPECT_EQ(text_refusal<HubModel>("{}"), "missing field `id` at line 1 column 2");
  EXPECT_EQ(text_refusal<HubModel>(R"({"id":"x","gated":"","downloads":0,"code":0,"created":0,)"
                                   R"("score":0})"),
            "missing field `likes` at line 1 column 66");
  // A key that differs in case is undeclared.
  EXPECT_EQ(hub_refusal(R"(,"Likes":1)"), "accepted");
  // The key differs only by its capital F, so it is skipped as undeclared and the required field
  // is still missing.
  EXPECT_EQ(text_refusal<Sibling>(R"({"rFilename":"a"})"),
            "missing field `rfilename` at line 1 column 17");
}

// The choice has no tag in the text: the form of the value alone decides between string and
// boolean. An empty string is still text, not an absent value.
TEST(HubModel, UntaggedChoiceTriesTextThenBoolean) {
  const auto read = [](const std::string& gated) {
    std::string text = kHub;
    // Swaps the four bytes of `true`, whose first occurrence in `kHub` is the value of `gated`.
    text.replace(text.find("true"), 4, gated);
    return json::parse<HubModel>(text + "}");
  };
  const auto empty = read(R"("")");
  ASSERT_TRUE(empty.ok());
  // std::get throws if the other alternative is held, so this checks the chosen form along with
  // its content.
  EXPECT_EQ(std::get<std::string>(empty->gated.form), "");
  const auto manual = read(R"("manual")");
  ASSERT_TRUE(manual.ok());
  EXPECT_EQ(std::get<std::string>(manual->gated.form), "manual");
  const auto no = read("false");
  ASSERT_TRUE(no.ok());
  EXPECT_FALSE(std::get<bool>(no->gated.form));
  // Null is refused like the other forms, so the field is not optional. When no alternative fits,
  // the message names the enum rather than the fault of either attempt.
  for (const char* other : {"null", "5", "[]", "{}", R"(["x"])"}) {
    SCOPED_TRACE(other);
    const auto refused = read(other);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().description(),
              "data did not match any variant of untagged enum Status");
  }
  // Malformed JSON is reported as such, not as a mismatch.
  EXPECT_EQ(read("[1,]").error().description(), "trailing comma");
}

// Elements of the list may mix the object and array forms, as in the first row, where `size` is
// also skipped. Null is accepted neither for the list nor for an element of it.
TEST(HubModel, ListsOfRecordsAndKeptValues) {
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"rfilename":"a.gguf","size":1},["b.gguf"]])", "accepted"},
      {"[[]]", "invalid length 0, expected struct Sibling with 1 element"},
      {R"([["a","b"]])", "trailing characters"},
      {"[{}]", "missing field `rfilename`"},
      {R"(["a"])", "invalid type: string \"a\", expected struct Sibling"},
      {"null", "invalid type: null, expected a sequence"},
      {"[null]", "invalid type: null, expected struct Sibling"},
  };
  for (const auto& [siblings, message] : cases) {
    SCOPED_TRACE(siblings);
    std::string text = kHub;
    // The two bytes of `[]` occur once in `kHub`, as the value of `siblings`.
    text.replace(text.find("[]"), 2, siblings);
    const auto result = json::parse<HubModel>(text + "}");
    EXPECT_EQ(result.ok() ? "accepted" : result.error().description(), message);
  }

  // A kept value is a faithful copy: both `a` members stay in order, and `2.50` and `-0` keep
  // their spelling. The refusal of duplicates applies to declared fields, not to keys inside a
  // kept value.
  const auto kept = json::parse<HubModel>(hub(R"(,"extra":{"a":[1,2.50,-0,{"b":null}],"a":"x"})"));
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(kept->extra);
  EXPECT_EQ(json::to_json(*kept->extra), R"({"a":[1,2.50,-0,{"b":null}],"a":"x"})");
  // For an optional kept field null means absent; it is not stored as a JSON null.
  const auto none = json::parse<HubModel>(hub(R"(,"extra":null)"));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->extra);

  const std::string one = hub("");
  const auto list = json::parse<std::vector<HubModel>>(join({" [", one, ",", one, "]\n"}));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 2u);
  // One record is 92 bytes long. With the opening bracket and the comma before it, `null` takes
  // columns 95 to 98, and the refusal points to its last byte.
  EXPECT_EQ(text_refusal<std::vector<HubModel>>(join({"[", one, ",null]"})),
            "invalid type: null, expected struct HubModel at line 1 column 98");
  EXPECT_EQ(text_refusal<std::vector<HubModel>>("[] []"), "trailing characters at line 1 column 4");
}

// Optional fields may be left out of an object but not out of an array, which needs one element
// per field: `{}` passes and `[]` fails. Elements are read before the length is judged, so
// `[1,2,3,4]` fails on the type of its first element, and four nulls fail on the count. A variant
// is written as a string or as a map with one key whose value is null; an empty map or a second
// key is refused.
TEST(Config, OptionalOnlyRecordsAndUnitVariants) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "accepted"},
      {R"({"proxy":null,"other":[1]})", "accepted"},
      {"[null]", "accepted"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct Config at line 1 column 4"},
      {"[]", "invalid length 0, expected struct Config with 1 element at line 1 column 2"},
      {"[null,null]", "trailing characters at line 1 column 7"},
      {"[null,]", "trailing comma at line 1 column 7"},
      {"[null", "EOF while parsing a list at line 1 column 5"},
      {R"({"proxy":5})",
       "invalid type: integer `5`, expected struct ProxyConfig at line 1 column 10"},
      {R"({"proxy":[]})",
       "invalid length 0, expected struct ProxyConfig with 6 elements at line 1 column 11"},
      {R"({"proxy":[1,2,3,4]})",
       "invalid type: integer `1`, expected a boolean at line 1 column 11"},
      {R"({"proxy":[null,null,null,null]})",
       "invalid length 4, expected struct ProxyConfig with 6 elements at line 1 column 30"},
      {R"({"proxy":[null,null,null,null,null,null,null]})",
       "trailing characters at line 1 column 41"},
      {R"({"proxy":{"port":8080}})",
       "invalid type: integer `8080`, expected a string at line 1 column 21"},
      {R"({"proxy":{"enabled":"true"}})",
       "invalid type: string \"true\", expected a boolean at line 1 column 26"},
      {R"({"proxy":{"server":null,"server":"a"}})", "duplicate field `server` at line 1 column 32"},
      {R"({"proxy":{"protocol":"https"}})",
       "unknown variant `https`, expected `HTTP` or `HTTPS` at line 1 column 28"},
      {R"({"proxy":{"protocol":""}})",
       "unknown variant ``, expected `HTTP` or `HTTPS` at line 1 column 23"},
      {R"({"proxy":{"protocol":{"HTTP":1}}})",
       "invalid type: integer `1`, expected unit at line 1 column 30"},
      {R"({"proxy":{"protocol":{}}})",
       "invalid value: map, expected map with a single key at line 1 column 23"},
      {R"({"proxy":{"protocol":{"HTTP":null,"HTTPS":null}}})",
       "invalid value: map, expected map with a single key at line 1 column 41"},
      {R"({"proxy":{"protocol":{1:null}}})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 23"},
      {R"({"proxy":{"protocol":1}})",
       "invalid type: integer `1`, expected enum ProxyProtocol at line 1 column 22"},
      {R"({"proxy":{"protocol":["HTTP"]}})",
       "invalid type: sequence, expected enum ProxyProtocol at line 1 column 22"},
      {R"({"proxy":{"basicAuth":["user"]}})",
       "invalid length 1, expected struct BasicAuth with 2 elements at line 1 column 30"},
      {"{} \n\t", "accepted"},
      {"{}{}", "trailing characters at line 1 column 3"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text_refusal<Config>(text), message);
  }

  // `Enabled` differs in case from the declared key, so it is skipped and neither sets the flag
  // nor makes `enabled` a duplicate. The protocol uses the one-key map form, and the empty
  // `server` must stay a present, empty string.
  const auto full = json::parse<Config>(
      R"({"proxy":{"Enabled":false,"enabled":true,"protocol":{"HTTP":null},"server":"",)"
      R"("port":"8080","basicAuth":{"password":"p"}}})");
  ASSERT_TRUE(full.ok()) << full.error().message();
  const ProxyConfig& proxy = *full->proxy;
  EXPECT_EQ(proxy.enabled, true);
  EXPECT_EQ(proxy.protocol, ProxyProtocol::kHttp);
  EXPECT_EQ(proxy.server, "");
  EXPECT_EQ(proxy.port, "8080");
  // Relies on `basic_auth` being present: the object gave only a password, so the inner record
  // exists with one field empty.
  EXPECT_FALSE(proxy.basic_auth->username);
  EXPECT_EQ(proxy.basic_auth->password, "p");
  EXPECT_FALSE(proxy.no_proxy);

  // In the array form the position names the field: enabled, protocol, server, port, basicAuth,
  // and a sixth left null. The nested credentials use the array form too, with a null holding the
  // place of the password.
  const auto array =
      json::parse<Config>(R"({"proxy":[true,"HTTPS","127.0.0.1","8080",["user",null],null]})");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->proxy->protocol, ProxyProtocol::kHttps);
  EXPECT_EQ(array->proxy->basic_auth->username, "user");
  EXPECT_FALSE(array->proxy->basic_auth->password);
}

// Unlike a declared field, an undeclared key may repeat, and the later value wins: `x` ends as
// `[2]`. The entries are therefore three, `x`, `Y` and `Name2`, the last stored under its decoded
// name.
TEST(Detail, KeepsUndeclaredEntriesAndReadsObjectsOnly) {
  const auto detail =
      json::parse<Detail>(R"({"x":1,"Name":"n","x":[2],"Y":{"z":null},"\u004eame2":true})");
  ASSERT_TRUE(detail.ok()) << detail.error().message();
  EXPECT_EQ(detail->name, "n");
  ASSERT_EQ(detail->others.size(), 3u);
  EXPECT_EQ(json::to_json(detail->others.at("x")), "[2]");
  EXPECT_EQ(json::to_json(detail->others.at("Y")), R"({"z":null})");
  EXPECT_EQ(json::to_json(detail->others.at("Name2")), "true");

  // A record that collects undeclared entries needs their keys, which an array cannot give, so the
  // array is refused at its opening bracket, before its elements.
  EXPECT_EQ(text_refusal<Detail>(R"(["n",1])"),
            "invalid type: sequence, expected struct Detail at line 1 column 1");
  // Declared fields keep the strict rule here as well: the second `Order` is refused although the
  // first was null.
  EXPECT_EQ(text_refusal<Detail>(R"({"Order":null,"Order":1})"),
            "duplicate field `Order` at line 1 column 21");
  // `name` is not the declared `Name`, so it cannot satisfy the required field.
  EXPECT_EQ(text_refusal<Detail>(R"({"name":"n"})"), "missing field `Name` at line 1 column 12");
  // Kept values count their depth, unlike skipped ones.
  const std::string deep =
      join({R"({"Name":"n","k":)", std::string(127, '['), std::string(127, ']'), "}"});
  // The object itself is level 1, so the 127 brackets reach 128 and the last one is refused. The
  // same brackets under an undeclared key of `ModelMessage` would be skipped without counting.
  EXPECT_EQ(json::parse<Detail>(deep).error().description(), "recursion limit exceeded");
}

}  // namespace
}  // namespace karvelo::json_test
