// Paged listing: the window arithmetic, the statements, refusals and keyword matching.
#include "store/paging.h"

#include <gtest/gtest.h>

#include <limits>

#include "store/table_commands.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::Configs;
using testing::Prompts;
using testing::sample_prompt;
using testing::StoreTest;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// Held as unsigned although it is the signed maximum, so that kI64Max + 1 in the cases below is an
// ordinary value and not a signed overflow.
constexpr std::uint64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// The last case guards the way of rounding: adding size - 1 before dividing would wrap for
// kU64Max, since 3 + kU64Max - 1 becomes 1, and 1 / kU64Max gives 0 pages instead of 1.
TEST(PageArithmetic, PageCountRoundsUp) {
  struct Case {
    std::int64_t rows;
    std::uint64_t size, pages;
  } cases[] = {{0, 5, 0}, {1, 5, 1}, {5, 5, 1}, {6, 5, 2}, {11, 5, 3}, {7, 1, 7}, {3, kU64Max, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "/" + std::to_string(c.size));
    EXPECT_EQ(page_count(c.rows, c.size), c.pages);
  }
}

// A window is limit = size and offset = (page - 1) * size, so page 3 of 5 gives limit 5 and offset
// 10. Both must fit a signed 64-bit integer. Page 3 of kI64Max has the offset 2^64 - 2, which
// still fits unsigned arithmetic but must be refused. With size 5, page kI64Max / 5 + 1 ends 2
// below the limit and is allowed, while the next page is 3 above it.
TEST(PageArithmetic, WindowIsRefusedForPageZeroAndPastTheSigned64BitRange) {
  struct Case {
    std::uint64_t page, size;
    std::optional<std::pair<std::int64_t, std::int64_t>> window;
  } cases[] = {
      {1, 5, {{5, 0}}},
      {3, 5, {{5, 10}}},
      {0, 5, std::nullopt},
      {1, kI64Max, {{static_cast<std::int64_t>(kI64Max), 0}}},
      {1, kI64Max + 1, std::nullopt},
      {2, kI64Max, {{static_cast<std::int64_t>(kI64Max), static_cast<std::int64_t>(kI64Max)}}},
      {3, kI64Max, std::nullopt},
      {kI64Max / 5 + 1, 5, {{5, static_cast<std::int64_t>(kI64Max / 5 * 5)}}},
      {kI64Max / 5 + 2, 5, std::nullopt},
      {kU64Max, 1, std::nullopt},
      {kI64Max + 1, 1, {{1, static_cast<std::int64_t>(kI64Max)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "x" + std::to_string(c.size));
    auto window = page_window(c.page, c.size);
    // Fatal on purpose: past this line both sides hold a window or neither does, so the
    // dereferences below are valid.
    ASSERT_EQ(window.has_value(), c.window.has_value());
    if (window) {
      EXPECT_EQ(window->limit, c.window->first);
      EXPECT_EQ(window->offset, c.window->second);
    }
  }
}

TEST(PageStatements, QuoteEveryIdentifierAndBindEveryValue) {
  // "order" is an SQL keyword, so the page statement would not parse if its columns were left
  // unquoted.
  constexpr std::string_view columns[] = {"id", "order"};
  constexpr std::string_view searched[] = {"title", "content"};
  const PageQuery base{"prompt", columns, searched, "update_time", true};
  auto filtered = page_statements(base, true);
  // The count wraps the filtered selection without ORDER BY, LIMIT or OFFSET, so it counts the
  // matching rows of the whole table. It takes two bound values, one for each searched column.
  EXPECT_EQ(
      filtered.count,
      R"(SELECT COUNT(*) AS num_items FROM (SELECT "prompt"."id", "prompt"."order" FROM )"
      R"("prompt" WHERE "prompt"."title" LIKE ? OR "prompt"."content" LIKE ?) AS "sub_query")");
  // The placeholders must be bound in this order: a pattern for title, a pattern for content, the
  // limit, then the offset.
  EXPECT_EQ(
      filtered.page,
      R"(SELECT "prompt"."id", "prompt"."order" FROM "prompt" WHERE "prompt"."title" LIKE ? )"
      R"(OR "prompt"."content" LIKE ? ORDER BY "prompt"."update_time" DESC LIMIT ? OFFSET ?)");
  // Without a filter the WHERE clause disappears, so limit and offset become the first two bound
  // values. The last field of the query, false here, selects ASC.
  auto plain = page_statements({"config", columns, {}, "id", false}, false);
  EXPECT_EQ(plain.page,
            R"(SELECT "config"."id", "config"."order" FROM "config" ORDER BY "config"."id" ASC )"
            R"(LIMIT ? OFFSET ?)");
}

using PagingTest = StoreTest;

std::vector<std::string> titles(const std::vector<prompt::Model>& prompts) {
  std::vector<std::string> out;
  for (const auto& p : prompts) out.push_back(p.title);
  return out;
}

// The row number is also the update time, and the list is sorted by that time in descending order,
// so page 1 starts with p11. Eleven rows make three pages; page 4 is an empty list and not an
// error, and the page count is still printed for it.
TEST_F(PagingTest, ElevenRowsInPagesOfFive) {
  for (int i = 1; i <= 11; ++i) {
    ASSERT_TRUE(Prompts::create(*pool_, sample_prompt("p" + std::to_string(i), i)).ok());
  }
  struct Case {
    std::uint64_t page;
    std::vector<std::string> titles;
  } cases[] = {
      {1, {"p11", "p10", "p9", "p8", "p7"}},
      {2, {"p6", "p5", "p4", "p3", "p2"}},
      {3, {"p1"}},
      {4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    CaptureStdout();
    auto listed = Prompts::list(*pool_, {c.page, 5, std::nullopt});
    // The capture is ended before the fatal check below. If that check returned while stdout was
    // still captured, the next CaptureStdout would abort the test program.
    EXPECT_EQ(GetCapturedStdout(), "num_pages: 3\n");
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(titles(listed.value()), c.titles);
  }
}

// All titles are equal here, so the update time tells the rows apart: with 7 rows, page 1 must
// start at time 7.
TEST_F(PagingTest, DefaultsArePageOneOfFive) {
  for (int i = 1; i <= 7; ++i) ASSERT_TRUE(Prompts::create(*pool_, sample_prompt("p", i)).ok());
  CaptureStdout();
  auto listed = Prompts::list(*pool_, {});
  EXPECT_EQ(GetCapturedStdout(), "num_pages: 2\n");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().size(), 5u);
  EXPECT_EQ(listed.value().front().update_time, 7);
}

TEST_F(PagingTest, EmptyTablePrintsZeroPages) {
  CaptureStdout();
  auto listed = Configs::list(*pool_, {});
  // No rows give page_count 0, not 1, yet asking for page 1 of an empty table is still answered
  // with an empty list.
  EXPECT_EQ(GetCapturedStdout(), "num_pages: 0\n");
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed.value().empty());
}

// A refusal prints no page count. For page kI64Max of size 2 the two arguments fit on their own,
// but the offset (kI64Max - 1) * 2 does not.
TEST_F(PagingTest, RefusedWindowsPrintNothing) {
  struct Case {
    Params params;
    std::string rejection;
  } cases[] = {
      {{1, 0, std::nullopt}, "page_size should not be zero"},
      {{0, 5, std::nullopt}, "page or page_size out of range"},
      {{1, kI64Max + 1, std::nullopt}, "page or page_size out of range"},
      {{kI64Max, 2, std::nullopt}, "page or page_size out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rejection);
    CaptureStdout();
    auto listed = Prompts::list(*pool_, c.params);
    EXPECT_EQ(GetCapturedStdout(), "");
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().text(), c.rejection);
  }
}

// With the pool closed, the error text reveals which step ran first. A zero size is turned down
// without touching the pool. Page zero gets as far as the count, whose failure hides the window
// error seen in the test above.
TEST_F(PagingTest, ZeroSizeIsRefusedBeforeAnyStatementAndPageZeroAfterTheCount) {
  pool_->close();  // any statement would now fail with the list's own failure text
  EXPECT_EQ(Prompts::list(*pool_, {1, 0, "x"}).error().text(), "page_size should not be zero");
  EXPECT_EQ(Prompts::list(*pool_, {0, 5, "x"}).error().text(), "Cannot find prompts in page");
}

// The keyword goes into the pattern unescaped and may match anywhere in the text. Thus "50%" finds
// both "50% off" and "500 rows", and an empty keyword finds all eight rows. A row counts when
// either its title or its content matches.
TEST_F(PagingTest, KeywordIsALikePatternOnTitleAndContent) {
  struct Row {
    const char* title;
    const char* content;
  } rows[] = {
      {"50% off", "x"},    {"500 rows", "x"}, {"abc", "x"},         {"a_c", "x"},
      {"x", "ABC inside"}, {"x", "x"},        {"caf\xc3\xa9", "x"}, {"a c", "x"},
  };
  for (const Row& row : rows) {
    prompt::Model p = sample_prompt(row.title);
    p.content = row.content;
    // Role and icon hold "abc" in each row, so searching them by mistake would raise the count for
    // "ABC" from 2 to 8.
    p.role = "abc";  // never searched
    p.icon = "abc";
    ASSERT_TRUE(Prompts::create(*pool_, p).ok());
  }
  struct Case {
    std::optional<std::string> keyword;
    std::size_t found;
  } cases[] = {
      {std::nullopt, 8},  {"", 8},  {"%", 8}, {"50%", 2},  // "%" is a wildcard: "50" anywhere
      {"a_c", 4},                    // "_" matches one character: abc, a_c, ABC inside, a c
      {"ABC", 2},                    // ASCII letters ignore case
      {"CAF\xc3\x89", 0},            // other letters do not
      {"caf\xc3\xa9", 1}, {" ", 4},  // not trimmed
      {"zzz", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword.value_or("<none>"));
    CaptureStdout();
    // A size of 100 keeps the matches on one page, so the length of the list is the number of
    // matches.
    auto listed = Prompts::list(*pool_, {1, 100, c.keyword});
    // Ends the capture for the next round; the printed text does not matter here.
    GetCapturedStdout();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.value().size(), c.found);
  }
}

}  // namespace
}  // namespace karvelo::store
