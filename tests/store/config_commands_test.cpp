// The configuration commands' bodies: answers, texts and what they store.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "store/table_commands.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::Configs;
using testing::RawDb;
using testing::StoreTest;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

using ConfigCommandsTest = StoreTest;

// Lists configurations for the tests while hiding anything printed; a failed listing is recorded
// as a test failure and gives an empty vector. The tests below store entries under text keys
// chosen by the caller, then compare answers with what get, this helper or a raw query finds.
// Create and remove fail through their result, while update puts its failure into the envelope.
std::vector<config::Model> listed(Pool& pool, Params params) {
  CaptureStdout();
  auto entries = Configs::list(pool, params);
  GetCapturedStdout();
  EXPECT_TRUE(entries.ok());
  return entries.ok() ? entries.value() : std::vector<config::Model>{};
}

TEST_F(ConfigCommandsTest, CreateThenGetAndList) {
  auto created = Configs::create(*pool_, {"theme", "dark"});
  ASSERT_TRUE(created.ok());
  // The data is null even on success: unlike the chat command, this create does not send the
  // stored row back.
  EXPECT_EQ(json::to_json(created.value()),
            R"({"kind":"success","message":"Config succcessfully added","data":null})");
  EXPECT_EQ(Configs::get(*pool_, "theme").value(), (config::Model{"theme", "dark"}));
  EXPECT_EQ(listed(*pool_, {}), (std::vector<config::Model>{{"theme", "dark"}}));
}

TEST_F(ConfigCommandsTest, DuplicateKeyIsRejectedAndKeepsTheStoredValue) {
  ASSERT_TRUE(Configs::create(*pool_, {"theme", "dark"}).ok());
  // The second insert must fail instead of replacing the value, so "dark" is still stored
  // afterwards.
  auto again = Configs::create(*pool_, {"theme", "light"});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "could not insert config");
  EXPECT_EQ(Configs::get(*pool_, "theme").value()->value, "dark");
}

TEST_F(ConfigCommandsTest, UpdateChangesOnlyTheValueOfTheArgumentKey) {
  ASSERT_TRUE(Configs::create(*pool_, {"a", "1"}).ok());
  ASSERT_TRUE(Configs::create(*pool_, {"b", "2"}).ok());
  // The form names the other existing key. Only the value of "a" may change: the answer carries
  // "a", and "b" keeps "2".
  auto response = Configs::update(*pool_, "a", {"b", "new"});
  EXPECT_EQ(json::to_json(response),
            R"({"kind":"success","message":"Config succcessfully updated",)"
            R"("data":{"id":"a","value":"new"}})");
  EXPECT_EQ(listed(*pool_, {}), (std::vector<config::Model>{{"a", "new"}, {"b", "2"}}));

  EXPECT_EQ(json::to_json(Configs::update(*pool_, "c", {"c", "x"})),
            R"({"kind":"error","message":"Failed to update: Custom Error: Cannot find config.",)"
            R"("data":null})");
}

TEST_F(ConfigCommandsTest, DeleteOfAMissingKeyIsRejected) {
  ASSERT_TRUE(Configs::create(*pool_, {"k", "v"}).ok());
  auto deleted = Configs::remove(*pool_, "k");
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted.value().message, "Config succcessfully deleted");
  EXPECT_FALSE(Configs::get(*pool_, "k").value().has_value());
  auto again = Configs::remove(*pool_, "k");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text(), "could not delete config");
}

TEST_F(ConfigCommandsTest, KeysAreExactBytesInByteOrderAndTheKeywordIsIgnored) {
  // The insertion order differs from the expected one, so a listing in insertion order would fail.
  // "A" and "a" are separate keys, and upper case sorts first because its bytes are smaller.
  for (const char* key : {"b", "a", "B", "", "A"})
    ASSERT_TRUE(Configs::create(*pool_, {key, key}).ok());
  const std::vector<config::Model> all = {{"", ""}, {"A", "A"}, {"B", "B"}, {"a", "a"}, {"b", "b"}};
  EXPECT_EQ(listed(*pool_, {1, 10, std::nullopt}), all);
  // No entry contains "zzz", so a keyword that was applied would empty this list.
  EXPECT_EQ(listed(*pool_, {1, 10, "zzz"}), all);
  EXPECT_EQ(Configs::get(*pool_, "").value(), (config::Model{"", ""}));
  EXPECT_TRUE(Configs::remove(*pool_, "").ok());
  // Five entries were stored and one was removed.
  EXPECT_EQ(RawDb(file_).scalar("SELECT count(*) FROM config"), "4");
}

}  // namespace
}  // namespace karvelo::store
