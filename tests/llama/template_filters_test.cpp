// The string filters of the chat-template engine: what they answer (as Python's str methods and
// Jinja2 answer), and that their work on large texts stays in proportion to the text, is counted
// against the render's budget and hears the stop test while it runs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "llama/chat_prompt.h"
#include "llama/failure.h"

namespace karvelo::llama {
namespace {

std::optional<std::string> render(const std::string& chat_template, const std::string& content,
                                  const std::function<bool()>& stopped = {}) {
  const std::optional<PromptText> prompt =
      render_chat_prompt("t", chat_template, {{"user", content}}, "", "", stopped);
  if (!prompt) return std::nullopt;
  return prompt->text;
}

struct Case {
  const char* chat_template;
  const char* content;
  const char* expected;
};

TEST(TemplateFiltersTest, AnswerAsPythonsStringMethods) {
  const Case cases[] = {
      {"{{ c | replace('aa', 'b') }}", "aaaaa", "bba"},
      {"{{ c | replace('a', 'aa') }}", "aba", "aabaa"},
      {"{{ c | replace('', '-') }}", "ab", "-a-b-"},
      {"{{ c | replace('x', 'y') }}", "abc", "abc"},
      {"{{ c | replace('b', '') }}", "abcb", "ac"},
      {"{{ c.replace('\\n', ' ') }}", "a\nb\n", "a b "},
      {"{{ c.split(' ') | tojson }}", "a b  c", "[\"a\", \"b\", \"\", \"c\"]"},
      {"{{ c.split(',') | tojson }}", ",a,,b,", "[\"\", \"a\", \"\", \"b\", \"\"]"},
      {"{{ c.split('aa') | tojson }}", "aaa", "[\"\", \"a\"]"},
      {"{{ c.split(',', 1) | tojson }}", "a,b,c", "[\"a\", \"b,c\"]"},
      {"{{ c.split(',', 0) | tojson }}", "a,b", "[\"a,b\"]"},
      {"{{ c.split('</think>')[-1] }}", "x</think>y</think>z", "z"},
      {"{{ c.rsplit('aa') | tojson }}", "aaa", "[\"a\", \"\"]"},
      {"{{ c.rsplit(',', 1) | tojson }}", "a,b,c", "[\"a,b\", \"c\"]"},
      {"{{ c.rsplit('::') | tojson }}", "::a::b", "[\"\", \"a\", \"b\"]"},
      {"{{ c.rsplit(',') | tojson }}", "", "[\"\"]"},
      {"{{ 'bc' in c }}|{{ 'cb' in c }}|{{ '' in c }}", "abcd", "True|False|True"},
      {"{{ 'aab' in c }}", "aaaab", "True"},
      {"{% set ns = namespace(s='') %}{% for i in range(4) %}{% set ns.s = ns.s ~ '' %}"
       "{% endfor %}{{ (ns.s ~ '  x ' ~ c) | trim }}",
       "y  ", "x y"},
      {"{% set l = [1, 2, 3, 4] %}{{ l.pop(0) }}{{ l.pop() }}{{ l.pop(-2) }}{{ l | tojson }}", "",
       "142[3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat_template);
    EXPECT_EQ(render(std::string("{% set c = messages[0].content %}") + c.chat_template, c.content),
              c.expected);
  }
  EXPECT_THROW(render("{{ 'a,b'.split('') }}", ""), Failure);
  EXPECT_THROW(render("{{ 'a,b'.rsplit('') }}", ""), Failure);
  EXPECT_THROW(render("{{ 'aaa' | replace('a', 'b', 1) }}", ""), Failure);
}

// Each of these took minutes or more in work that grew with the square of the text: the tail
// shifted at every replaced match, each piece erased from the front of the rest, the needle
// compared at every place, the leading empty parts of a string erased one by one.
TEST(TemplateFiltersTest, LargeTextsTakeWorkInProportion) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer follows every byte the engine copies: megabytes of text take minutes there.
  GTEST_SKIP() << "the large texts are run without ThreadSanitizer";
#endif
  const std::string words = [] {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "a word of forty bytes, give or take one,";
    return text;
  }();
  const std::string letters(1'000'000, 'a');
  const struct {
    std::string chat_template;
    const std::string& content;
    std::string expected;
  } cases[] = {
      {"{{ ((range(200000) | list) | tojson) | replace(',', ',,') | length }}", letters, "1688889"},
      {"{{ messages[0].content | replace('a', 'bb') | length }}", letters, "2000000"},
      {"{{ messages[0].content.split(',') | length }}", words, "200001"},
      {"{{ messages[0].content.rsplit(', ') | length }}", words, "100001"},
      {"{{ (('a' * 100000) ~ 'b') in messages[0].content }}", letters, "False"},
      {"{% set ns = namespace(s='') %}{% for i in range(18) %}{% set ns.s = ns.s ~ ns.s %}"
       "{% endfor %}{{ (ns.s ~ 'x') | trim }}",
       letters, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chat_template);
    try {
      EXPECT_EQ(render(c.chat_template, c.content), c.expected);
    } catch (const Failure& failure) {
      ADD_FAILURE() << failure.what();
    }
  }
}

// Work the engine does in one call, without a statement between: counted, so the stop test is
// polled inside it and the budget ends it.
TEST(TemplateFiltersTest, TheStopTestAndTheBudgetReachInsideAFilter) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer follows every byte the engine copies: megabytes of text take minutes there.
  GTEST_SKIP() << "the large texts are run without ThreadSanitizer";
#endif
  const std::string letters(1'000'000, 'a');
  for (const char* chat_template :
       {"{{ messages[0].content | replace('a', 'bb') | length }}",
        "{{ messages[0].content.split('a') | length }}",
        "{{ messages[0].content.rsplit('a') | length }}", "{{ 'b' in messages[0].content }}"}) {
    SCOPED_TRACE(chat_template);
    EXPECT_EQ(render(chat_template, letters, [] { return true; }), std::nullopt);
  }
  // Each pop from the front of a long list moves all the values behind it.
  try {
    render(
        "{% set l = range(60000) | list %}{% for i in range(60000) %}{% set x = l.pop(0) %}"
        "{% endfor %}{{ l | length }}",
        "");
    ADD_FAILURE() << "rendered";
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find("the template takes more than"), std::string::npos)
        << failure.what();
  }
}

}  // namespace
}  // namespace karvelo::llama
