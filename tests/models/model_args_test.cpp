// The ModelArgs reader as the model commands' wrappers use it: accepted forms and the refusal
// of each fault, in the words the page receives.
#include "models/model_args.h"

#include <gtest/gtest.h>

#include "json/parse.h"

namespace karvelo::models {
namespace {

// The reader's answer for the value of "args": "ok" or the refusal's text.
std::string verdict(std::string_view args_json) {
  // Parsing and conversion are kept apart so that a row shows which of them failed: text that
  // isn't JSON carries the "unparsable: " prefix, and a refusal from the reader comes back bare.
  // The out-of-range seeds expect a bare "invalid number", so they must parse first and be refused
  // by the conversion.
  auto value = json::parse_value(args_json);
  if (!value) return "unparsable: " + value.error().message();
  auto args = json::from_value<ModelArgs>(value.value());
  return args ? "ok" : args.error().message();
}

// The rows sit in pairs around each limit. Seed 4294967295 is the largest u32 and passes, and
// 4294967296 is refused. An integer is accepted for the float `top_p`, but 4.0 and 1e2 are refused
// for integer fields even though their values are whole. The array form must fill all 10
// positions, with null for an optional one, so 3 elements and 11 elements fail with different
// texts. A null still counts as a use of its key, which is why `seed` given as null and then 1 is
// a duplicate.
TEST(ModelArgsTest, RefusesEachFaultWithItsText) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"model":"qwen","tag":"7b","messages":[]})", "ok"},
      {R"({"stream":true,"model":"qwen","tag":"7b","messages":[],"extra":{"a":[1]}})", "ok"},
      {R"({"model":"qwen","tag":"7b","messages":[],"ctx_size":null})", "ok"},
      {R"({"model":"qwen","tag":"7b","messages":[],"top_p":1})", "ok"},
      {R"({"model":"qwen","tag":"7b","messages":[],"seed":4294967295})", "ok"},
      {R"(["qwen","7b",[["user","hi"]],null,null,null,null,null,null,null])", "ok"},
      {R"({"model":"qwen","tag":"7b","messages":[],"ctx_size":0})",
       "invalid value: integer `0`, expected a nonzero u32"},
      {R"({"model":"qwen","tag":"7b","messages":[],"seed":-1})", "invalid number"},
      {R"({"model":"qwen","tag":"7b","messages":[],"seed":4294967296})", "invalid number"},
      {R"({"model":"qwen","tag":"7b","messages":[],"threads":4.0})", "invalid number"},
      {R"({"model":"qwen","tag":"7b","messages":[],"top_k":1e2})", "invalid number"},
      {R"({"model":"qwen","tag":"7b","messages":[],"seed":"1"})",
       R"(invalid type: string "1", expected u32)"},
      {R"({"model":"qwen","tag":"7b","messages":[],"ctx_size":true})",
       "invalid type: boolean `true`, expected a nonzero u32"},
      {R"({"model":"qwen","tag":"7b","messages":[],"temperature":[]})",
       "invalid type: sequence, expected f32"},
      {R"({"model":"qwen","tag":"7b","messages":[{"role":"user"}]})", "missing field `content`"},
      {R"({"model":"qwen","tag":"7b","messages":[{"content":"hi"}]})", "missing field `role`"},
      {R"({"model":"qwen","tag":"7b","messages":[["user","hi","x"]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"model":"qwen","tag":"7b","messages":[["user"]]})",
       "invalid length 1, expected struct ModelMessage with 2 elements"},
      {R"({"model":"qwen","tag":"7b","messages":["hi"]})",
       R"(invalid type: string "hi", expected struct ModelMessage)"},
      {R"({"model":"qwen"})", "missing field `tag`"},
      {R"({"tag":"7b","messages":[]})", "missing field `model`"},
      {R"({"model":"qwen","tag":"7b","messages":{}})", "invalid type: map, expected a sequence"},
      {R"({"model":7,"tag":"7b","messages":[]})", "invalid type: integer `7`, expected a string"},
      {R"({"model":"a","model":"b","tag":"7b","messages":[]})", "duplicate field `model`"},
      {R"({"model":"a","tag":"7b","messages":[],"seed":null,"seed":1})", "duplicate field `seed`"},
      {R"(["qwen","7b",[]])", "invalid length 3, expected struct ModelArgs with 10 elements"},
      {R"(["qwen","7b",[],null,null,null,null,null,null,null,null])",
       "invalid length 11, expected fewer elements in array"},
      {R"("qwen:7b")", R"(invalid type: string "qwen:7b", expected struct ModelArgs)"},
      {"null", "invalid type: null, expected struct ModelArgs"},
  };
  for (const auto& [args, expected] : cases) {
    // All rows share one expectation, so the trace puts the JSON text of the failing row in the
    // output.
    SCOPED_TRACE(args);
    EXPECT_EQ(verdict(args), expected);
  }
}

// The integer fields get values that differ from one another, so a reader that stored
// `threads_batch` in `threads` would show 5 where 3 is expected.
TEST(ModelArgsTest, KeepsEveryValueGiven) {
  auto value = json::parse_value(
      R"({"model":"m","tag":"t","messages":[{"role":"user","content":"hi"}],"seed":7,)"
      R"("threads":3,"threads_batch":5,"ctx_size":512,"top_k":40,"top_p":0.9,"temperature":0.25})");
  // The conversion below unwraps this value, so a failed parse has to end the test here.
  ASSERT_TRUE(value.ok());
  auto args = json::from_value<ModelArgs>(value.value());
  ASSERT_TRUE(args.ok()) << args.error().message();
  EXPECT_EQ(args->messages.size(), 1u);
  EXPECT_EQ(args->messages[0].content, "hi");
  EXPECT_EQ(args->seed, 7u);
  EXPECT_EQ(args->threads, 3);
  EXPECT_EQ(args->threads_batch, 5);
  EXPECT_EQ(args->ctx_size, 512u);
  EXPECT_EQ(args->top_k, 40);
  // 0.9 has no exact binary form, so the comparison allows for float rounding; `value()` also
  // requires that the field was set.
  EXPECT_FLOAT_EQ(args->top_p.value(), 0.9f);
  EXPECT_FLOAT_EQ(args->temperature.value(), 0.25f);
}

}  // namespace
}  // namespace karvelo::models
