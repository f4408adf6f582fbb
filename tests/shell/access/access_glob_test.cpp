// Glob patterns of window labels and fs scope paths.
#include "shell/access/access_glob.h"

#include <gtest/gtest.h>

namespace karvelo::shell {
namespace {

// Runs tables of pattern, text and expected verdict through GlobPattern, first in label mode and
// then in path mode. Both tables go through one helper that compiles each pattern and matches its
// text. The last two tests compile patterns directly: one expects malformed patterns to be
// refused, the other joins glob_escape() output with a live pattern and expects only the literal
// folder name to match.
struct GlobCase {
  std::string_view pattern;
  std::string_view text;
  bool matches;
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. A pattern that does
// not compile therefore ends the remaining rows of that call, and the trace names the row.
void expect_cases(GlobPattern::Mode mode, std::initializer_list<GlobCase> cases) {
  for (const GlobCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    const auto glob = GlobPattern::compile(c.pattern, mode);
    ASSERT_TRUE(glob.has_value());
    EXPECT_EQ(glob->matches(c.text), c.matches);
  }
}

// A label pattern must cover the whole text and respects case. Here "*" also takes nothing or a
// "/", and "**" may touch a letter: "ma**" matches "main/x".
TEST(GlobPattern, Labels) {
  expect_cases(GlobPattern::Mode::kLabel, {
                                              {"main", "main", true},
                                              {"main", "main2", false},
                                              {"main", "Main", false},
                                              {"main", "", false},
                                              {"main", "mai", false},
                                              {"*", "", true},
                                              {"*", "any/thing", true},
                                              {"ma?n", "main", true},
                                              {"ma**", "main/x", true},
                                              {"[mn]ain", "nain", true},
                                          });
}

TEST(GlobPattern, Paths) {
  expect_cases(GlobPattern::Mode::kPath, {
                                             {"/h", "/h", true},
                                             {"/h", "/h/a", false},
                                             {"/h/*", "/h/a", true},
                                             {"/h/*", "/h/a/b", false},
                                             {"/h/*", "/h/.bashrc", false},
                                             {"/h/**", "/h/a", true},
                                             {"/h/**", "/h/a/b/c", true},
                                             {"/h/**", "/h", false},
                                             {"/h/**", "/hx/a", false},
                                             {"/h/**", "/h/.ssh/id", false},
                                             {"/h/**", "/h/a/.git/config", false},
                                             {"/h/**", "/h/a/b.c", true},
                                             {"/h/**/x", "/h/x", true},
                                             {"/h/**/x", "/h/a/b/x", true},
                                             {"/h/**/x", "/h/a/y", false},
                                             {"/h/.cache/**", "/h/.cache/a", true},
                                             {"/h/a?c", "/h/abc", true},
                                             {"/h/a?c", "/h/a/c", false},
                                             {"/h/[ab]*", "/h/bee", true},
                                             {"/h/[!ab]*", "/h/bee", false},
                                             {"/h/[a-c]x", "/h/cx", true},
                                             {"/h/[]]", "/h/]", true},
                                         });
}

TEST(GlobPattern, RefusesMalformedPatterns) {
  for (std::string_view p : {"/h/a**", "/h/**a", "/h/a**/b", "/h/[ab", "["}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(GlobPattern::compile(p, GlobPattern::Mode::kPath).has_value());
  }
  // The same doubled star that path mode refuses compiles as a label, so that refusal depends on
  // the mode; an unclosed "[" fails in both.
  EXPECT_TRUE(GlobPattern::compile("a**", GlobPattern::Mode::kLabel).has_value());
  EXPECT_FALSE(GlobPattern::compile("[a", GlobPattern::Mode::kLabel).has_value());
}

TEST(GlobPattern, EscapedTextMatchesOnlyItself) {
  const std::string folder = "/h/we*rd[1]?";
  const auto glob = GlobPattern::compile(glob_escape(folder) + "/*", GlobPattern::Mode::kPath);
  ASSERT_TRUE(glob.has_value());
  EXPECT_TRUE(glob->matches(folder + "/f"));
  // Unescaped, "*" would take "XX", "[1]" the "1" and "?" the "Q", and this path would match.
  EXPECT_FALSE(glob->matches("/h/weXXrd1Q/f"));
  EXPECT_FALSE(glob->matches("/h/werd1]Q/f"));
}

}  // namespace
}  // namespace karvelo::shell
