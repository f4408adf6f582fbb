// The chat commands' bodies: answers, texts, printed lines and what they store.
#include <gtest/gtest.h>

#include <thread>

#include "json/writer.h"
#include "store/table_commands.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::Chats;
using testing::RawDb;
using testing::sample_chat;
using testing::StoreTest;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Runs the chat commands on a database file through the pool the base fixture provides, and checks
// the answer, the printed line and the stored rows against each other. The create helper seeds
// rows and swallows the line each insert prints, so a test that checks output opens its own
// capture after seeding. Rows are read back through Chats::get or through a separate RawDb
// connection, which does not depend on the answer under test. Ids are asserted as plain numbers,
// so the tests rely on an empty chat table in which the first insert gets id 1.
class ChatCommandsTest : public StoreTest {
 protected:
  chat::Model create(chat::Model form) {
    // GoogleTest allows one stdout capture at a time, so this helper must not be called while a
    // test has its own capture open.
    CaptureStdout();
    auto created = Chats::create(*pool_, form);
    GetCapturedStdout();
    EXPECT_TRUE(created.ok());
    // A failed insert is recorded above without stopping the test, and the caller then gets a
    // default chat instead of an access to a missing value.
    return created.ok() ? *created.value().data : chat::Model{};
  }
};

TEST_F(ChatCommandsTest, CreateAnswersTheStoredChatUnderTheIdTheDatabaseGave) {
  // Both rounds write to the same database: form id 0 is stored as 1 and form id 42 as 2, so a
  // nonzero id in the form is ignored as well.
  for (std::int32_t form_id : {0, 42}) {
    SCOPED_TRACE(form_id);
    chat::Model form = sample_chat("hello");
    form.id = form_id;
    form.plugin = "web";
    CaptureStdout();
    auto created = Chats::create(*pool_, form);
    const std::string printed = GetCapturedStdout();
    ASSERT_TRUE(created.ok());
    const auto& response = created.value();
    EXPECT_TRUE(testing::succeeded(response));
    EXPECT_EQ(response.message, "Created chat successfully!");
    ASSERT_TRUE(response.data.has_value());
    const std::int32_t id = form_id == 0 ? 1 : 2;
    // Only the id is replaced in the expected chat, so every other column must come back as it was
    // sent.
    form.id = id;
    EXPECT_EQ(*response.data, form);
    EXPECT_EQ(printed, "result: ActiveModel { id: Unchanged(" + std::to_string(id) +
                           R"(), title: Unchanged("hello"), model: Unchanged("qwen:7b"), )"
                           R"(plugin: Unchanged("web"), shared: Unchanged(false), marked: )"
                           R"(Unchanged(false), messages: Unchanged("[{\"role\":\"user\",)"
                           R"(\"content\":\"hi\"}]"), create_time: Unchanged(1), update_time: )"
                           R"(Unchanged(1), status: Unchanged(1) })"
                           "\n");
  }
}

TEST_F(ChatCommandsTest, UpdateRewritesEveryColumnButTheArgumentId) {
  // The inserts get ids 1 to 5, which makes 5 an existing row and leaves 9 free.
  for (int i = 0; i < 5; ++i) create(sample_chat("c" + std::to_string(i)));
  chat::Model form = sample_chat("changed", 99);
  // The form's id contradicts the argument 5. The argument must win, and the last check shows that
  // no row 9 appeared.
  form.id = 9;
  form.create_time = 77;
  form.shared = true;
  form.plugin = "p";
  form.messages = std::string(1 << 20, 'm');  // a 1 MB message list
  auto response = Chats::update(*pool_, 5, form);
  EXPECT_TRUE(testing::succeeded(response));
  EXPECT_EQ(response.message, "Chat succcessfully updated");
  form.id = 5;
  ASSERT_TRUE(response.data.has_value());
  EXPECT_EQ(*response.data, form);
  // Reading the row again shows that the new values, including the large message list, were stored
  // and not just echoed in the answer.
  EXPECT_EQ(Chats::get(*pool_, 5).value(), form);
  EXPECT_FALSE(Chats::get(*pool_, 9).value().has_value());
}

TEST_F(ChatCommandsTest, UpdateOfAMissingChatAnswersAnErrorAndWritesNothing) {
  create(sample_chat("kept"));
  auto response = Chats::update(*pool_, 2, sample_chat("lost"));
  // An update reports failure inside its envelope, unlike create and remove, whose results have to
  // be tested with ok() first.
  EXPECT_EQ(json::to_json(response),
            R"({"kind":"error","message":"Failed to update: Custom Error: Cannot find chat.",)"
            R"("data":null})");
  // group_concat joins the titles of all rows, so this one comparison rules out both a rewritten
  // row and an added one, which would give "kept,lost".
  EXPECT_EQ(RawDb(file_).scalar("SELECT group_concat(title) FROM chat"), "kept");
}

TEST_F(ChatCommandsTest, DeleteSucceedsOnceAndGetAnswersNoneAfterwards) {
  create(sample_chat("gone"));
  auto first = Chats::remove(*pool_, 1);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(json::to_json(first.value()),
            R"({"kind":"success","message":"Chat succcessfully deleted","data":null})");
  auto second = Chats::remove(*pool_, 1);
  // Deleting a missing row is an error of the result itself, while getting one below succeeds with
  // an empty optional.
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "could not delete chat");
  auto found = Chats::get(*pool_, 1);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found.value().has_value());
}

TEST_F(ChatCommandsTest, ListOrdersByUpdateTimeAndLeavesMessagesOut) {
  // Update times run from 101 to 112, so newest first is c12 down to c1. Page 2 of size 5 skips
  // c12 to c8 and holds c7 to c3, and 12 rows make 3 pages.
  for (int i = 1; i <= 12; ++i) {
    chat::Model chat = sample_chat("c" + std::to_string(i), 100 + i);
    // The one chat with a plugin lies on the requested page, so the loop below sees both a present
    // and an absent plugin.
    if (i == 3) chat.plugin = "web";
    create(chat);
  }
  CaptureStdout();
  auto listed = Chats::list(*pool_, {2, 5, std::nullopt});
  EXPECT_EQ(GetCapturedStdout(), "num_pages: 3\n");
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> titles;
  for (const chat::Model& chat : listed.value()) {
    titles.push_back(chat.title);
    EXPECT_FALSE(chat.messages.has_value());
    EXPECT_EQ(chat.plugin.has_value(), chat.title == "c3");
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"c7", "c6", "c5", "c4", "c3"}));
}

TEST_F(ChatCommandsTest, KeywordSearchesMessagesAndModel) {
  chat::Model in_messages = sample_chat("a");
  in_messages.messages = R"([{"role":"user","content":"tell me about otters"}])";
  create(in_messages);
  chat::Model in_model = sample_chat("b");
  in_model.model = "llama:otter";
  // Without messages this chat can be found only through its model, which also shows that a null
  // column does not hide a match in the other one.
  in_model.messages.reset();
  create(in_model);
  chat::Model in_title = sample_chat("otters in the title only");
  create(in_title);
  // "OTTER" finds lower-case text in messages and model but not in the title. No row contains a
  // percent sign, yet "%" finds all three, so it acts as a pattern wildcard.
  struct Case {
    const char* keyword;
    std::vector<std::string> titles;
  } cases[] = {
      {"OTTER", {"a", "b"}},
      {"%", {"a", "b", "otters in the title only"}},
      {"", {"a", "b", "otters in the title only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    CaptureStdout();
    auto listed = Chats::list(*pool_, {1, 999999, c.keyword});
    GetCapturedStdout();
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> titles;
    for (const chat::Model& chat : listed.value()) titles.push_back(chat.title);
    // The three chats share one update time, so the listing order is not settled by it; sorting
    // compares only which chats were found.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, c.titles);
  }
}

TEST_F(ChatCommandsTest, ConcurrentCreatesEachAnswerTheirOwnChat) {
  constexpr int kThreads = 6, kEach = 10;
  std::vector<std::thread> threads;
  // Each thread appends only to its own slot, and the slots exist before the threads start, so no
  // lock is needed.
  std::vector<std::vector<std::string>> mismatches(kThreads);
  // The capture is shared by the whole process, so one spans all threads, and the fixture's create
  // helper cannot be used inside them.
  CaptureStdout();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string title = std::to_string(t) + "/" + std::to_string(i);
        auto created = Chats::create(*pool_, sample_chat(title));
        if (!created.ok() || created.value().data->title != title) mismatches[t].push_back(title);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string printed = GetCapturedStdout();
  for (const auto& failed : mismatches) EXPECT_TRUE(failed.empty());
  // 6 threads with 10 chats each must print 60 line ends, one for each create.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), kThreads * kEach);
  EXPECT_EQ(RawDb(file_).scalar("SELECT count(DISTINCT id) FROM chat"),
            std::to_string(kThreads * kEach));
}

}  // namespace
}  // namespace karvelo::store
