// The statements each command sends, in order, as SQLite receives them: every identifier quoted,
// every value bound, nothing of the input in the statement text.
#include <gtest/gtest.h>

#include <functional>

#include "store/table_commands.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::Chats;
using testing::Configs;
using testing::Prompts;
using testing::sample_chat;
using testing::sample_prompt;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Runs store commands against a migrated database file and compares the SQL that SQLite reports
// with the exact texts expected, in order. The constants hold the statement pieces that several
// cases share. SetUp puts one row in each table and then hooks SQLite's statement trace onto a
// pool connection, and the hook appends every statement it sees to sent_. The test empties sent_
// before each case, runs the command and compares. All cases use one database, so each starts from
// the rows that earlier cases left.
const std::string kChatLookup =
    R"(SELECT "chat"."id", "chat"."title", "chat"."model", "chat"."plugin", "chat"."shared", )"
    R"("chat"."marked", "chat"."messages", "chat"."create_time", "chat"."update_time", )"
    R"("chat"."status" FROM "chat" WHERE "chat"."id" = ? LIMIT 1)";
// The column named order is also an SQL keyword, so this text parses only because its identifiers
// are quoted.
const std::string kPromptLookup =
    R"(SELECT "prompt"."id", "prompt"."title", "prompt"."role", "prompt"."content", )"
    R"("prompt"."order", "prompt"."icon", "prompt"."top", "prompt"."enable", )"
    R"("prompt"."create_time", "prompt"."update_time" FROM "prompt" WHERE "prompt"."id" = ? )"
    R"(LIMIT 1)";
const std::string kConfigLookup =
    R"(SELECT "config"."id", "config"."value" FROM "config" WHERE "config"."id" = ? LIMIT 1)";
// The list's column set is the lookup's without messages: nine columns instead of ten. It has no
// WHERE or LIMIT, so it can stand inside the COUNT subquery as well as at the start of the page
// query.
const std::string kChatBase =
    R"(SELECT "chat"."id", "chat"."title", "chat"."model", "chat"."plugin", "chat"."shared", )"
    R"("chat"."marked", "chat"."create_time", "chat"."update_time", "chat"."status" FROM "chat")";
// Begins with a space because it is appended directly to kChatBase. It searches messages although
// the list does not return that column, and each of the two LIKEs has its own placeholder.
const std::string kChatFilter = R"( WHERE "chat"."messages" LIKE ? OR "chat"."model" LIKE ?)";

class StatementTraceTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Whatever this create prints is captured, and dropped two lines below, to keep it out of the
    // test's own output.
    CaptureStdout();
    ASSERT_TRUE(Chats::create(*pool_, sample_chat("c")).ok());
    GetCapturedStdout();
    ASSERT_TRUE(Prompts::create(*pool_, sample_prompt("p")).ok());
    ASSERT_TRUE(Configs::create(*pool_, {"k", "v"}).ok());
    // The trace is set on this one connection and stays there after the lease ends with SetUp. A
    // statement sent over another connection would not reach sent_. Hooking in after the three
    // creates also leaves their statements unrecorded.
    auto lease = pool_->acquire();
    ASSERT_TRUE(lease.ok());
    sqlite3_trace_v2(lease.value().connection().handle(), SQLITE_TRACE_STMT,
                     &StatementTraceTest::trace, &sent_);
  }

  static int trace(unsigned, void* context, void*, void* sql) {
    // For SQLITE_TRACE_STMT the last argument is the statement text before binding, so
    // placeholders arrive as ?. The text is copied because SQLite owns the pointer.
    static_cast<std::vector<std::string>*>(context)->emplace_back(static_cast<const char*>(sql));
    return 0;
  }

  std::vector<std::string> sent_;
};

TEST_F(StatementTraceTest, EachCommandSendsItsStatementsInOrder) {
  // The order of the cases matters: update_chat needs the row with id 1, which delete_chat later
  // removes, and get_chat then sends its lookup for a row that is gone. Likewise update_config is
  // given the id "other" but the row keeps its key "k", by which delete_config then finds it.
  struct Case {
    const char* command;
    std::function<void(Pool&)> run;
    // An empty list is an expectation too: a chat list of size 0 must send nothing, while one of
    // page 0 sends the count but no page query.
    std::vector<std::string> statements;
  } cases[] = {
      {"create_chat",
       [](Pool& p) { (void)Chats::create(p, sample_chat("n")); },
       {R"(INSERT INTO "chat" ("title", "model", "plugin", "shared", "marked", "messages", )"
        R"("create_time", "update_time", "status") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))",
        kChatLookup}},
      {"update_chat",
       [](Pool& p) { (void)Chats::update(p, 1, sample_chat("u")); },
       {kChatLookup,
        R"(UPDATE "chat" SET "title" = ?, "model" = ?, "plugin" = ?, "shared" = ?, "marked" = ?, )"
        R"("messages" = ?, "create_time" = ?, "update_time" = ?, "status" = ? WHERE )"
        R"("chat"."id" = ?)",
        kChatLookup}},
      {"update_chat of a missing id",
       [](Pool& p) { (void)Chats::update(p, 99, sample_chat("u")); },
       {kChatLookup}},
      {"delete_chat",
       [](Pool& p) { (void)Chats::remove(p, 1); },
       {kChatLookup, R"(DELETE FROM "chat" WHERE "chat"."id" = ?)"}},
      {"get_chat", [](Pool& p) { (void)Chats::get(p, 1); }, {kChatLookup}},
      {"list_chats with a keyword",
       [](Pool& p) {
         (void)Chats::list(p, {1, 20, "'; DROP TABLE \"chat\"; --"});
       },
       {R"(SELECT COUNT(*) AS num_items FROM ()" + kChatBase + kChatFilter + R"() AS "sub_query")",
        kChatBase + kChatFilter + R"( ORDER BY "chat"."update_time" DESC LIMIT ? OFFSET ?)"}},
      {"list_chats of size 0",
       [](Pool& p) {
         (void)Chats::list(p, {1, 0, "x"});
       },
       {}},
      {"list_chats of page 0",
       [](Pool& p) {
         (void)Chats::list(p, {0, 5, std::nullopt});
       },
       {R"(SELECT COUNT(*) AS num_items FROM ()" + kChatBase + R"() AS "sub_query")"}},
      {"create_prompt",
       [](Pool& p) { (void)Prompts::create(p, sample_prompt("n")); },
       {R"(INSERT INTO "prompt" ("title", "role", "content", "order", "icon", "top", "enable", )"
        R"("create_time", "update_time") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))",
        kPromptLookup}},
      {"update_prompt",
       [](Pool& p) { (void)Prompts::update(p, 1, sample_prompt("u")); },
       {kPromptLookup,
        R"(UPDATE "prompt" SET "title" = ?, "role" = ?, "content" = ?, "order" = ?, "icon" = ?, )"
        R"("top" = ?, "enable" = ?, "create_time" = ?, "update_time" = ? WHERE "prompt"."id" = ?)",
        kPromptLookup}},
      {"list_prompts",
       [](Pool& p) { (void)Prompts::list(p, {}); },
       {R"(SELECT COUNT(*) AS num_items FROM (SELECT "prompt"."id", "prompt"."title", )"
        R"("prompt"."role", "prompt"."content", "prompt"."order", "prompt"."icon", "prompt"."top", )"
        R"("prompt"."enable", "prompt"."create_time", "prompt"."update_time" FROM "prompt") AS )"
        R"("sub_query")",
        R"(SELECT "prompt"."id", "prompt"."title", "prompt"."role", "prompt"."content", )"
        R"("prompt"."order", "prompt"."icon", "prompt"."top", "prompt"."enable", )"
        R"("prompt"."create_time", "prompt"."update_time" FROM "prompt" ORDER BY )"
        R"("prompt"."update_time" DESC LIMIT ? OFFSET ?)"}},
      {"create_config",
       [](Pool& p) {
         (void)Configs::create(p, {"n", "v"});
       },
       {R"(INSERT INTO "config" ("id", "value") VALUES (?, ?))"}},
      {"update_config",
       [](Pool& p) {
         (void)Configs::update(p, "k", {"other", "w"});
       },
       {kConfigLookup, R"(UPDATE "config" SET "value" = ? WHERE "config"."id" = ?)",
        kConfigLookup}},
      {"delete_config",
       [](Pool& p) { (void)Configs::remove(p, "k"); },
       {kConfigLookup, R"(DELETE FROM "config" WHERE "config"."id" = ?)"}},
      {"list_configs with a keyword",
       [](Pool& p) {
         (void)Configs::list(p, {1, 5, "ignored"});
       },
       {R"(SELECT COUNT(*) AS num_items FROM (SELECT "config"."id", "config"."value" FROM )"
        R"("config") AS "sub_query")",
        R"(SELECT "config"."id", "config"."value" FROM "config" ORDER BY "config"."id" ASC )"
        R"(LIMIT ? OFFSET ?)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Without this, statements of the previous case would be compared again, and the case that
    // expects none would fail.
    sent_.clear();
    CaptureStdout();
    c.run(*pool_);
    GetCapturedStdout();
    // Compares whole vectors, so an extra, missing, reordered or differently worded statement
    // fails the case.
    EXPECT_EQ(sent_, c.statements);
  }
  // The keyword case passed a DROP TABLE text as its search word. A count of 1, read over a
  // separate connection, shows that it was not executed.
  EXPECT_EQ(testing::RawDb(file_).scalar("SELECT count(*) FROM sqlite_master WHERE name = 'chat'"),
            "1");
}

}  // namespace
}  // namespace karvelo::store
