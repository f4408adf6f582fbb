// The prompt commands' bodies: answers, texts and what they store.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "store/table_commands.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::Prompts;
using testing::RawDb;
using testing::sample_prompt;
using testing::StoreTest;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

using PromptCommandsTest = StoreTest;

// The database assigns the key, so the first row gets id 1 although the form says 42. Setting the
// form's id to 1 afterwards lets one comparison cover the remaining fields of the stored row.
TEST_F(PromptCommandsTest, CreateAnswersNoDataAndIgnoresTheFormId) {
  prompt::Model form = sample_prompt("greeting");
  form.id = 42;
  CaptureStdout();
  auto created = Prompts::create(*pool_, form);
  EXPECT_EQ(GetCapturedStdout(), "");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(json::to_json(created.value()),
            R"({"kind":"success","message":"Prompt succcessfully added","data":null})");
  form.id = 1;
  EXPECT_EQ(Prompts::get(*pool_, 1).value(), form);
  EXPECT_FALSE(Prompts::get(*pool_, 42).value().has_value());
}

TEST_F(PromptCommandsTest, UpdateWritesTheArgumentIdsRowIncludingOrderAndCreateTime) {
  ASSERT_TRUE(Prompts::create(*pool_, sample_prompt("a")).ok());
  ASSERT_TRUE(Prompts::create(*pool_, sample_prompt("b")).ok());
  prompt::Model form = sample_prompt("b2", 50);
  // Points at the other existing row. If update used the form's id instead of its argument, row
  // "a" would be overwritten and the check on the file would show it.
  form.id = 1;
  form.order = -4;
  form.create_time = 40;
  form.top = false;
  auto response = Prompts::update(*pool_, 2, form);
  EXPECT_TRUE(testing::succeeded(response));
  EXPECT_EQ(response.message, "Prompt succcessfully updated");
  // The answer carries the row as stored, under the argument's id.
  form.id = 2;
  EXPECT_EQ(response.data, form);
  // Row 1 keeps the sample's order 3, so just row 2 was touched.
  EXPECT_EQ(RawDb(file_).scalar("SELECT group_concat(title || ':' || \"order\") FROM prompt"),
            "a:3,b2:-4");
  // Repeating the stored values still succeeds.
  EXPECT_TRUE(testing::succeeded(Prompts::update(*pool_, 2, form)));
}

// A missing row comes back as an ordinary response of kind "error" with the cause in its message.
// Delete differs: there the call itself fails.
TEST_F(PromptCommandsTest, UpdateOfAMissingPromptAnswersAnError) {
  auto response = Prompts::update(*pool_, 3, sample_prompt("x"));
  EXPECT_EQ(json::to_json(response),
            R"({"kind":"error","message":"Failed to update: Custom Error: Cannot find prompt.",)"
            R"("data":null})");
  // An update must not create the row it could not find.
  EXPECT_EQ(RawDb(file_).scalar("SELECT count(*) FROM prompt"), "0");
}

TEST_F(PromptCommandsTest, DeleteSucceedsOnceThenIsRejected) {
  ASSERT_TRUE(Prompts::create(*pool_, sample_prompt("x")).ok());
  auto first = Prompts::remove(*pool_, 1);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(json::to_json(first.value()),
            R"({"kind":"success","message":"Prompt succcessfully deleted","data":null})");
  // Id 1 has just been deleted and id 99 did not exist; the two are rejected with the same text.
  for (std::int32_t id : {1, 99}) {
    auto again = Prompts::remove(*pool_, id);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), "could not delete prompt");
  }
}

// The size is left out and falls back to 5, so 7 rows fill page 1 with times 7 to 3 and page 2
// with times 2 and 1. Page 3 is empty, yet it still prints the count of 2.
TEST_F(PromptCommandsTest, SevenPromptsInPagesOfFive) {
  for (int i = 1; i <= 7; ++i) {
    ASSERT_TRUE(Prompts::create(*pool_, sample_prompt("p" + std::to_string(i), i)).ok());
  }
  struct Case {
    std::uint64_t page;
    std::vector<std::int64_t> times;
  } cases[] = {{1, {7, 6, 5, 4, 3}}, {2, {2, 1}}, {3, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    CaptureStdout();
    auto listed = Prompts::list(*pool_, {c.page, std::nullopt, std::nullopt});
    EXPECT_EQ(GetCapturedStdout(), "num_pages: 2\n");
    ASSERT_TRUE(listed.ok());
    // Collected in the order listed, so the comparison checks the sorting as well as the page
    // borders.
    std::vector<std::int64_t> times;
    for (const auto& p : listed.value()) times.push_back(p.update_time);
    EXPECT_EQ(times, c.times);
  }
}

}  // namespace
}  // namespace karvelo::store
