// The record layer: change sets, insert/update/save/delete, decoding rows, stored values.
#include "store/record.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "store/chat.h"
#include "store/config.h"
#include "store/prompt.h"
#include "store/record_ops.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::RawDb;
using testing::sample_chat;
using testing::sample_prompt;
using testing::StoreTest;

// A table whose column list disagrees with its record or its change set does not build (the
// store's templates assert columns_cover_fields); the tables of the store agree.
namespace column_list {
struct Model {
  std::int32_t id = 0;
  std::string title;
};
struct ActiveModel {
  ActiveValue<std::int32_t> id;
  ActiveValue<std::string> title;
};
// Has one field more than Model, to show that the change set is checked separately from the
// record.
struct LongActiveModel {
  ActiveValue<std::int32_t> id;
  ActiveValue<std::string> title;
  ActiveValue<bool> extra;
};
// The columns are passed as references, which C++ allows just for objects with static storage;
// hence the named constants below instead of temporary values. Active can be swapped while Model
// stays the same.
template <typename Active, const auto&... Columns>
struct Table {
  using Model = column_list::Model;
  using ActiveModel = Active;
  static constexpr std::string_view kTable = "t";
  static constexpr std::tuple kColumns{Columns...};
};
// A column ties one name to a member of the record and to the matching member of the change set. A
// pointer to member is bound to its class, so LongActiveModel needs columns of its own.
constexpr Column kId{"id", &Model::id, &ActiveModel::id};
constexpr Column kTitle{"title", &Model::title, &ActiveModel::title};
constexpr Column kTitleAgain{"title_again", &Model::title, &ActiveModel::title};
constexpr Column kLongId{"id", &Model::id, &LongActiveModel::id};
constexpr Column kLongTitle{"title", &Model::title, &LongActiveModel::title};

static_assert(detail::columns_cover_fields<Table<ActiveModel, kId, kTitle>>());
static_assert(!detail::columns_cover_fields<Table<ActiveModel, kId>>(), "a field without column");
// This list has as many columns as there are fields, so comparing counts would not catch it. The
// check has to notice that title is covered twice and id not at all.
static_assert(!detail::columns_cover_fields<Table<ActiveModel, kTitle, kTitleAgain>>(),
              "a field in two columns, another in none");
// Here the record is fully covered, and just the extra field of the change set lacks a column.
static_assert(!detail::columns_cover_fields<Table<LongActiveModel, kLongId, kLongTitle>>(),
              "a change-set field without column");
static_assert(detail::columns_cover_fields<chat::Entity>() &&
              detail::columns_cover_fields<prompt::Entity>() &&
              detail::columns_cover_fields<config::Entity>());
}  // namespace column_list

// to_active_model marks each value Unchanged, and to_model accepts that as well as Set, so the
// round trip gives back the same record.
TEST(ChangeSet, ToModelNamesTheFirstColumnWithoutValue) {
  chat::ActiveModel active = to_active_model<chat::Entity>(sample_chat("t"));
  ASSERT_TRUE(to_model<chat::Entity>(active).ok());
  EXPECT_EQ(to_model<chat::Entity>(active).value(), sample_chat("t"));

  // Assigning an empty value puts the field back to NotSet.
  active.title = {};
  EXPECT_EQ(to_model<chat::Entity>(active).error().text(), "Attribute title is NotSet");
  // Title and id are now both missing. The id is reported because columns are checked in table
  // order, not in the order the fields were cleared.
  active.id = {};
  EXPECT_EQ(to_model<chat::Entity>(active).error().text(), "Attribute id is NotSet");
}

// The key is left out so that the database can assign it. The other values become Set, unlike the
// Unchanged ones that to_active_model gives.
TEST(ChangeSet, NewRowLeavesTheKeyNotSetAndSetsTheRest) {
  chat::ActiveModel active = to_new_row<chat::Entity>(sample_chat("t"));
  EXPECT_EQ(active.id.state(), ActiveState::kNotSet);
  EXPECT_EQ(active.title, ActiveValue<std::string>::set("t"));
  EXPECT_EQ(active.status, ActiveValue<std::int32_t>::set(1));
}

TEST(ChangeSet, PrintedFormNamesEveryColumnWithStateAndValue) {
  chat::ActiveModel active = to_active_model<chat::Entity>(sample_chat("say \"hi\"\n\\"));
  active.id = {};
  active.model = ActiveValue<std::string>::set("m\x01");
  EXPECT_EQ(
      print_active_model<chat::Entity>(active),
      R"(ActiveModel { id: NotSet, title: Unchanged("say \"hi\"\n\\"), model: Set("m\u{01}"), )"
      R"(plugin: Unchanged(absent), shared: Unchanged(false), marked: Unchanged(false), )"
      R"(messages: Unchanged("[{\"role\":\"user\",\"content\":\"hi\"}]"), create_time: )"
      R"(Unchanged(1), update_time: Unchanged(1), status: Unchanged(1) })");
}

using RecordTest = StoreTest;

// Without AUTOINCREMENT SQLite would take the highest existing id plus one, and id 3 would come
// back after its row is deleted. Here the next chat gets 4, and a prompt table that has been
// emptied goes on with 2.
TEST_F(RecordTest, InsertAssignsIdsThatAreNeverReused) {
  for (int round = 1; round <= 3; ++round) {
    auto stored = insert<chat::Entity>(*pool_, to_new_row<chat::Entity>(sample_chat("c")));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value().id, round);
  }
  ASSERT_EQ(delete_by_key<chat::Entity>(*pool_, 3).value(), 1);
  EXPECT_EQ(insert<chat::Entity>(*pool_, to_new_row<chat::Entity>(sample_chat("c"))).value().id, 4);

  ASSERT_EQ(
      insert<prompt::Entity>(*pool_, to_new_row<prompt::Entity>(sample_prompt("p"))).value().id, 1);
  ASSERT_EQ(delete_by_key<prompt::Entity>(*pool_, 1).value(), 1);
  EXPECT_EQ(
      insert<prompt::Entity>(*pool_, to_new_row<prompt::Entity>(sample_prompt("p"))).value().id, 2);
}

TEST_F(RecordTest, InsertBeyondThe32BitKeyFailsButKeepsTheRow) {
  RawDb raw(file_);
  // Chat has no row in sqlite_sequence before its first insert, so this one sets the starting
  // point. The next id is one above it, 2147483648, just past the largest 32-bit key.
  ASSERT_EQ(raw.exec("INSERT INTO sqlite_sequence (name, seq) VALUES ('chat', 2147483647)"), "");
  auto stored = insert<chat::Entity>(*pool_, to_new_row<chat::Entity>(sample_chat("big")));
  ASSERT_FALSE(stored.ok());
  // The insert has already happened when the new id turns out not to fit. The error therefore does
  // not mean that nothing was stored, and a caller that tries again adds another row.
  EXPECT_EQ(stored.error().text(), "Failed to unpack last_insert_id");
  EXPECT_EQ(raw.scalar("SELECT id FROM chat WHERE title = 'big'"), "2147483648");
}

// The state of the key decides: NotSet inserts, while Set and Unchanged both update the row with
// that key. Either way the answer is built from the stored row, with its values marked Unchanged.
TEST_F(RecordTest, SaveInsertsWithoutKeyAndUpdatesWithOne) {
  auto inserted = save<chat::Entity>(*pool_, to_new_row<chat::Entity>(sample_chat("first")));
  ASSERT_TRUE(inserted.ok());
  EXPECT_EQ(inserted.value().id, ActiveValue<std::int32_t>::unchanged(1));
  EXPECT_EQ(inserted.value().title, ActiveValue<std::string>::unchanged("first"));

  for (auto key : {ActiveValue<std::int32_t>::set(1), ActiveValue<std::int32_t>::unchanged(1)}) {
    // Just the key and the title are given. The other fields stay NotSet, yet the answer below
    // holds the stored model, because the row is read back after the update.
    chat::ActiveModel change;
    change.id = key;
    change.title = ActiveValue<std::string>::set("renamed");
    auto updated = save<chat::Entity>(*pool_, change);
    ASSERT_TRUE(updated.ok());
    EXPECT_EQ(updated.value().title, ActiveValue<std::string>::unchanged("renamed"));
    EXPECT_EQ(updated.value().model, ActiveValue<std::string>::unchanged("qwen:7b"));
  }
  RawDb raw(file_);
  // Still one row after three saves, so neither of the keyed saves inserted.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM chat"), "1");
}

TEST_F(RecordTest, UpdateWritesOnlySetColumnsAndNeedsARow) {
  ASSERT_TRUE(insert<prompt::Entity>(*pool_, to_new_row<prompt::Entity>(sample_prompt("p"))).ok());
  // Starts with Unchanged values that differ from the stored row; the title "ignored" must not
  // reach the file.
  prompt::ActiveModel change = to_active_model<prompt::Entity>(sample_prompt("ignored"));
  // The key chooses the row and is used whatever its state; being Unchanged does not leave it out
  // of the condition.
  change.id = ActiveValue<std::int32_t>::unchanged(1);
  change.order = ActiveValue<std::int32_t>::set(9);
  auto updated = update<prompt::Entity>(*pool_, change);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.value().title, "p");  // Unchanged: not written
  EXPECT_EQ(updated.value().order, 9);

  // The same values again still count as a changed row.
  EXPECT_TRUE(update<prompt::Entity>(*pool_, change).ok());
  // Nothing Set: nothing to write, the stored row is answered.
  auto unchanged = update<prompt::Entity>(*pool_, to_active_model<prompt::Entity>(updated.value()));
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(unchanged.value(), updated.value());

  // The change still has order Set, so a statement is run, matches no row and must be reported as
  // an error.
  change.id = ActiveValue<std::int32_t>::unchanged(77);
  auto missing = update<prompt::Entity>(*pool_, change);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "None of the records are updated");
  // "19" is id 1 followed by order 9: one row, with the value of the successful update.
  EXPECT_EQ(RawDb(file_).scalar("SELECT group_concat(id || \"order\") FROM prompt"), "19");
}

TEST_F(RecordTest, BooleansAreStoredAsZeroAndOneAndReadAnyNonZeroAsTrue) {
  chat::Model chat = sample_chat("b");
  chat.shared = true;
  chat.marked = false;
  ASSERT_TRUE(insert<chat::Entity>(*pool_, to_new_row<chat::Entity>(chat)).ok());
  RawDb raw(file_);
  // typeof is read beside each value to show that integers are stored, not texts such as "true".
  EXPECT_EQ(raw.scalar("SELECT typeof(shared) || shared || typeof(marked) || marked FROM chat"),
            "integer1integer0");
  // A different program could store such a value; it must read as true, not as an error.
  ASSERT_EQ(raw.exec("UPDATE chat SET marked = 2"), "");
  EXPECT_TRUE(find_by_key<chat::Entity>(*pool_, 1).value()->marked);
}

TEST_F(RecordTest, OptionalTextsHoldNullOtherColumnsRefuseIt) {
  chat::Model chat = sample_chat("n");
  chat.messages.reset();
  ASSERT_TRUE(insert<chat::Entity>(*pool_, to_new_row<chat::Entity>(chat)).ok());
  RawDb raw(file_);
  // The sample has no plugin and messages was reset above, so both must be stored as NULL and not
  // as empty text.
  EXPECT_EQ(raw.scalar("SELECT typeof(plugin) || typeof(messages) FROM chat"), "nullnull");
  chat.id = 1;
  EXPECT_EQ(find_by_key<chat::Entity>(*pool_, 1).value(), chat);
  // The refusal comes from the table's own NOT NULL constraint, since this statement bypasses the
  // record layer.
  EXPECT_EQ(raw.exec("UPDATE chat SET title = NULL"), "NOT NULL constraint failed: chat.title");
}

// Keys that differ just in case are separate rows, and the empty text is a key like any other.
// LIKE in the paged listing, by contrast, ignores the case of ASCII letters.
TEST_F(RecordTest, KeysAreComparedExactly) {
  for (const char* key : {"Theme", "theme", ""}) {
    ASSERT_TRUE(
        insert_row<config::Entity>(*pool_, to_active_model<config::Entity>({key, key})).ok());
  }
  EXPECT_EQ(find_by_key<config::Entity>(*pool_, "theme").value()->value, "theme");
  EXPECT_EQ(find_by_key<config::Entity>(*pool_, "").value()->value, "");
  EXPECT_FALSE(find_by_key<config::Entity>(*pool_, "THEME").value().has_value());
}

// A row that vanishes or is never stored between a write and its read-back, as when another
// command's statement runs in between; triggers in the file stand in for that other command.
TEST_F(RecordTest, WritesWhoseRowIsGoneWhenReadBackFail) {
  // RAISE(IGNORE) skips the insert without an SQL error, so the count of changed rows is what
  // gives it away. In the other two cases the write itself counts as one row, because SQLite
  // leaves a trigger's own changes out of that count. The loss then shows when the row is read
  // back.
  struct Case {
    const char* trigger;
    std::function<std::string(Pool&)> write;
    const char* failure;
  } cases[] = {
      {"CREATE TRIGGER t BEFORE INSERT ON chat BEGIN SELECT RAISE(IGNORE); END",
       [](Pool& pool) {
         auto stored = insert<chat::Entity>(pool, to_new_row<chat::Entity>(sample_chat("c")));
         return stored.ok() ? "ok" : stored.error().text();
       },
       "None of the records are inserted"},
      {"CREATE TRIGGER t AFTER INSERT ON chat BEGIN DELETE FROM chat WHERE id = new.id; END",
       [](Pool& pool) {
         auto stored = insert<chat::Entity>(pool, to_new_row<chat::Entity>(sample_chat("c")));
         return stored.ok() ? "ok" : stored.error().text();
       },
       "RecordNotFound Error: Failed to find inserted item"},
      {"CREATE TRIGGER t AFTER UPDATE ON chat BEGIN DELETE FROM chat WHERE id = new.id; END",
       [](Pool& pool) {
         // The sample's id is the 0 of the row put in below, so the update finds its row and the
         // trigger can fire.
         chat::ActiveModel change = to_active_model<chat::Entity>(sample_chat("c"));
         change.status = ActiveValue<std::int32_t>::set(2);
         auto stored = update<chat::Entity>(pool, change);
         return stored.ok() ? "ok" : stored.error().text();
       },
       "RecordNotFound Error: Failed to find updated item"},
  };
  RawDb raw(file_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    // The old trigger has to go first: the one from the first case would swallow the insert of the
    // starting row, and the update case would then have nothing to change.
    ASSERT_EQ(raw.exec("DROP TRIGGER IF EXISTS t; DELETE FROM chat; INSERT INTO chat VALUES (0, "
                       "'t', 'm', NULL, 0, 0, NULL, 1, 1, 1);"),
              "");
    ASSERT_EQ(raw.exec(c.trigger), "");
    EXPECT_EQ(c.write(*pool_), c.failure);
  }
}

// Rows of a foreign file, whose tables were made without the schema's constraints.
class ForeignRowTest : public ::testing::Test {
 protected:
  // The tables are made before migrating, so the migrations keep them as they are. Chat's columns
  // have no type: in a text column SQLite would turn the number 7 into '7', and the mismatch
  // tested below could not arise. Prompt lacks its icon column.
  void SetUp() override {
    file_ = dir_.path() / "db.sqlite";
    RawDb raw(file_);
    ASSERT_EQ(raw.exec("CREATE TABLE chat (id integer PRIMARY KEY, title, model, plugin, shared, "
                       "marked, messages, create_time, update_time, status);"
                       "CREATE TABLE prompt (id integer PRIMARY KEY, title, role, content, "
                       "\"order\", top, enable, create_time, update_time);"),
              "");
    pool_ = testing::open_migrated(file_);
  }
  // Replaces the single chat row and returns the text of the decoding error, or "ok". The values
  // are the nine columns after the id, in table order. It returns a string, so it cannot use the
  // fatal ASSERT macros and checks with EXPECT.
  std::string chat_failure(const std::string& values) {
    EXPECT_EQ(RawDb(file_).exec("DELETE FROM chat; INSERT INTO chat VALUES (1, " + values + ")"),
              "");
    auto found = find_by_key<chat::Entity>(*pool_, 1);
    return found.ok() ? "ok" : found.error().text();
  }

  // Declared first and so destroyed last: the pool goes away before the folder that holds its
  // file.
  testing::TempDir dir_;
  std::filesystem::path file_;
  std::unique_ptr<Pool> pool_;
};

// Decoding checks each value against its field instead of converting it. 4294967296 is 2^32 and
// would become 0 if cut to 32 bits, so it is refused. In x'c328' the first byte announces a second
// one that does not follow. The valid text with two-byte and four-byte characters shows that the
// check does not reject UTF-8 beyond ASCII.
TEST_F(ForeignRowTest, UndecodableValuesNameTheirColumn) {
  struct Case {
    const char* values;
    const char* failure;
  } cases[] = {
      {"'t', 'm', NULL, 0, 0, NULL, 1, 1, 1", "ok"},
      {"NULL, 'm', NULL, 0, 0, NULL, 1, 1, 1",
       "Type Error: A null value was encountered while decoding \"title\""},
      {"'t', 'm', NULL, 0, 0, NULL, 1, 1, 'one'",
       "Query Error: mismatched types; column \"status\" holds TEXT, expected INTEGER"},
      {"'t', 7, NULL, 0, 0, NULL, 1, 1, 1",
       "Query Error: mismatched types; column \"model\" holds INTEGER, expected TEXT"},
      {"'t', 'm', NULL, 0, 0, NULL, 1, 1, 4294967296",
       "Query Error: value 4294967296 of column \"status\" does not fit a 32-bit integer"},
      {"'t', 'm', NULL, 0, 0, CAST(x'c328' AS TEXT), 1, 1, 1",
       "Query Error: column \"messages\" holds invalid UTF-8"},
      {"'t', 'm', NULL, 0, 0, CAST(x'eda080' AS TEXT), 1, 1, 1",  // a UTF-16 surrogate
       "Query Error: column \"messages\" holds invalid UTF-8"},
      {"'t', 'm', NULL, 0, 0, 'caf\xc3\xa9 \xf0\x9f\x99\x82', 1, 1, 1", "ok"},
      // The first failing column in table order is the one named.
      {"NULL, NULL, NULL, 0, 0, NULL, 1, 1, NULL",
       "Type Error: A null value was encountered while decoding \"title\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    EXPECT_EQ(chat_failure(c.values), c.failure);
  }
}

TEST_F(ForeignRowTest, RowWithoutARequiredColumnFailsWithoutAnOptionalOneDecodes) {
  RawDb raw(file_);
  // The values are given by position. Prompt has nine of them because this file's table has no
  // icon.
  ASSERT_EQ(raw.exec("INSERT INTO prompt VALUES (1, 't', 'r', 'c', 1, 0, 1, 1, 1);"
                     "INSERT INTO chat VALUES (1, 't', 'm', 'p', 1, 0, 'msgs', 1, 1, 1);"),
            "");
  // The lease must outlive the statements below, which run on the connection it lends.
  auto lease = pool_->acquire();
  ASSERT_TRUE(lease.ok());
  // The entity is passed as an empty object so that its type can be deduced; naming a template
  // argument in a call to a lambda is awkward.
  auto read = [&]<typename E>(E, const char* sql) -> std::string {
    auto statement = Statement::prepare(lease.value().connection(), sql, {});
    EXPECT_TRUE(statement.ok());
    // decode reads the statement's current row, so the statement has to be stepped onto one first.
    EXPECT_EQ(statement.value().step().value(), Step::kRow);
    auto model = decode<E>(statement.value());
    return model.ok() ? "ok" : model.error().text();
  };
  // Columns are looked up by name, and icon is required, so its absence is an error even though
  // the rest of the row is complete.
  EXPECT_EQ(read(prompt::Entity{}, "SELECT * FROM prompt"),
            "Query Error: no column found for name: icon");
  // The query leaves out messages, which is optional. A result that lacks such a column still
  // decodes, and since columns are found by name, the ones after the gap are not shifted.
  EXPECT_EQ(read(chat::Entity{},
                 "SELECT id, title, model, plugin, shared, marked, create_time, "
                 "update_time, status FROM chat"),
            "ok");
}

}  // namespace
}  // namespace karvelo::store
