// Commands while the database is locked by another connection, while the pool's connection is
// busy, and after the pool was closed: each fails with its fixed text and nothing changes.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "store/table_commands.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::Chats;
using testing::Configs;
using testing::Prompts;
using testing::RawDb;
using testing::sample_chat;
using testing::sample_prompt;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Turns results of different types into plain strings, so that all commands can be run from one
// table and compared with one map of expected texts. A fixture stores one row per table and
// remembers the contents; each test then makes the database unavailable in its own way, runs the
// whole table and checks that the contents are unchanged. This overload serves commands that can
// reject, giving "ok" or the error text.
template <typename T>
std::string outcome(const StoreResult<T>& result) {
  return result.ok() ? "ok" : result.error().text();
}
// Updates answer an envelope directly, so they take this overload and give a prefix and the
// message, such as "error: Failed to update: ...". They never give the bare "ok".
template <typename T>
std::string outcome(const CommandResponse<T>& response) {
  return std::string(testing::succeeded(response) ? "success" : "error") + ": " + response.message;
}

// The command name doubles as the key into the maps of expected outcomes, so the spellings must
// agree.
struct Case {
  const char* command;
  std::function<std::string(Pool&)> run;
};

// Every command, each answering "ok", its envelope or its rejection text.
const std::vector<Case>& all_commands() {
  // Built once, on first use, and then shared. The ids 1 and "k" refer to the rows the fixture
  // stores. A get gives "ok" even for a missing row, so it is the snapshot comparison that would
  // reveal a delete that went through.
  static const std::vector<Case> cases = {
      {"create_chat", [](Pool& p) { return outcome(Chats::create(p, sample_chat("new"))); }},
      {"update_chat", [](Pool& p) { return outcome(Chats::update(p, 1, sample_chat("upd"))); }},
      {"delete_chat", [](Pool& p) { return outcome(Chats::remove(p, 1)); }},
      {"get_chat", [](Pool& p) { return outcome(Chats::get(p, 1)); }},
      {"list_chats", [](Pool& p) { return outcome(Chats::list(p, {})); }},
      {"create_prompt", [](Pool& p) { return outcome(Prompts::create(p, sample_prompt("new"))); }},
      {"update_prompt", [](Pool& p) { return outcome(Prompts::update(p, 1, sample_prompt("u"))); }},
      {"delete_prompt", [](Pool& p) { return outcome(Prompts::remove(p, 1)); }},
      {"get_prompt", [](Pool& p) { return outcome(Prompts::get(p, 1)); }},
      {"list_prompts", [](Pool& p) { return outcome(Prompts::list(p, {})); }},
      {"create_config",
       [](Pool& p) {
         return outcome(Configs::create(p, {"new", "v"}));
       }},
      {"update_config",
       [](Pool& p) {
         // The stored value is "v", so an update that slipped through would show up in the
         // snapshot.
         return outcome(Configs::update(p, "k", {"k", "w"}));
       }},
      {"delete_config", [](Pool& p) { return outcome(Configs::remove(p, "k")); }},
      {"get_config", [](Pool& p) { return outcome(Configs::get(p, "k")); }},
      {"list_configs", [](Pool& p) { return outcome(Configs::list(p, {})); }},
  };
  return cases;
}

// Holds one stored row per table and the text of all three tables, so a test can show that failed
// commands left the data alone.
class UnavailableTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    // The base set-up must run first, because the inserts below need its pool.
    StoreTest::SetUp();
    CaptureStdout();
    ASSERT_TRUE(Chats::create(*pool_, sample_chat("kept")).ok());
    GetCapturedStdout();
    ASSERT_TRUE(Prompts::create(*pool_, sample_prompt("kept")).ok());
    ASSERT_TRUE(Configs::create(*pool_, {"k", "v"}).ok());
    // Taken after the last insert; any earlier and the later comparisons would fail on the
    // fixture's own rows.
    snapshot_ = snapshot();
  }

  std::string snapshot() {
    // Opens its own connection, so the contents can be read even when the pool is closed.
    RawDb raw(file_);
    std::string all;
    for (const char* table : {"chat", "prompt", "config"}) {
      for (const std::string& row : raw.rows(std::string("SELECT * FROM ") + table))
        all += row + "\n";
    }
    return all;
  }

  // Runs every command and checks its outcome against `expected` (name → outcome).
  void expect_outcomes(Pool& pool, const std::map<std::string, std::string>& expected) {
    for (const Case& c : all_commands()) {
      SCOPED_TRACE(c.command);
      CaptureStdout();
      const std::string got = c.run(pool);
      const std::string printed = GetCapturedStdout();
      // at() throws for a name that is not in the map, so a command added to the table also needs
      // an entry in both expectation maps.
      EXPECT_EQ(got, expected.at(c.command));
      if (got != "ok") {
        // A command that failed must not leave a line behind that reports a result.
        EXPECT_EQ(printed, "");
      }
    }
  }

  std::string snapshot_;
};

TEST_F(UnavailableTest, AnotherConnectionsExclusiveLockFailsEveryWrite) {
  RawDb other(file_);
  // exec gives an empty text on success. The transaction stays open, holding the lock, while all
  // commands run.
  ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), "");
  // Updates pass the database's own message on in their envelope, whereas creates and deletes
  // replace it with a fixed text.
  const std::string locked =
      "error: Failed to update: Execution Error: error returned from database: (code: 5) "
      "database is locked";
  // With the write-ahead log, readers still read while a writer holds the lock.
  expect_outcomes(*pool_, {
                              {"create_chat", "could not insert chat"},
                              {"update_chat", locked},
                              {"delete_chat", "could not delete chat"},
                              {"get_chat", "ok"},
                              {"list_chats", "ok"},
                              {"create_prompt", "could not insert prompt"},
                              {"update_prompt", locked},
                              {"delete_prompt", "could not delete prompt"},
                              {"get_prompt", "ok"},
                              {"list_prompts", "ok"},
                              {"create_config", "could not insert config"},
                              {"update_config", locked},
                              {"delete_config", "could not delete config"},
                              {"get_config", "ok"},
                              {"list_configs", "ok"},
                          });
  // The lock is given up before the contents are compared.
  ASSERT_EQ(other.exec("ROLLBACK"), "");
  EXPECT_EQ(snapshot(), snapshot_);
}

// Builds the expected outcomes for a pool that cannot hand out a connection. Reads fail here too,
// unlike under a lock, since they need a connection as well. The reason shows only in the three
// update texts; the other commands give the same fixed text whatever the cause. Note that get_chat
// has a singular text, while get_prompt and get_config share theirs with the list commands.
std::map<std::string, std::string> no_connection(const std::string& why) {
  return {
      {"create_chat", "could not insert chat"},
      {"update_chat", "error: Failed to update: Failed to acquire connection from pool: " + why},
      {"delete_chat", "could not delete chat"},
      {"get_chat", "Cannot find chat in page"},
      {"list_chats", "Cannot find chats in page"},
      {"create_prompt", "could not insert prompt"},
      {"update_prompt", "error: Failed to update: Failed to acquire connection from pool: " + why},
      {"delete_prompt", "could not delete prompt"},
      {"get_prompt", "Cannot find prompts in page"},
      {"list_prompts", "Cannot find prompts in page"},
      {"create_config", "could not insert config"},
      {"update_config", "error: Failed to update: Failed to acquire connection from pool: " + why},
      {"delete_config", "could not delete config"},
      {"get_config", "Cannot find configs in page"},
      {"list_configs", "Cannot find configs in page"},
  };
}

TEST_F(UnavailableTest, ConnectionHeldPastTheWaitFailsEveryStatement) {
  // The fixture's pool is closed first, and the test goes on with a second pool on the same file
  // whose short wait keeps the run brief.
  pool_->close();
  auto pool = testing::open_pool(file_, testing::short_wait_options());
  {
    // Holding this lease for the whole block keeps the connection busy, so each command waits in
    // vain and times out. The block ends the lease before the pool is closed.
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    expect_outcomes(*pool, no_connection("Connection pool timed out"));
  }
  pool->close();
  EXPECT_EQ(snapshot(), snapshot_);
}

TEST_F(UnavailableTest, ClosedPoolFailsEveryStatement) {
  // The pool object still exists after closing, so the commands can be called on it and must
  // answer "Connection closed" rather than a timeout.
  pool_->close();
  expect_outcomes(*pool_, no_connection("Connection closed"));
  EXPECT_EQ(snapshot(), snapshot_);
}

}  // namespace
}  // namespace karvelo::store
