// Opening the database file and lending its one connection.
#include "store/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "runtime/task_pool.h"
#include "store/statements.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::open_pool;
using testing::quick_options;
using testing::RawDb;
using testing::TempDir;

// In an SQLite URI "?" starts the parameters, "#" starts the fragment and "%3F" stands for "?".
// Read that way, the first folder would be cut to a file "a" beside it, and mode=memory would
// leave no file at all.
TEST(PoolOpen, FolderNamesAreNeverReadAsUriParts) {
  TempDir dir;
  for (std::string folder : {"a?mode=ro", "b#frag", "c%3Fmode=memory", "file:d?mode=memory"}) {
    SCOPED_TRACE(folder);
    std::filesystem::create_directory(dir.path() / folder);
    const auto file = dir.path() / folder / "db.sqlite";
    auto pool = open_pool(file);
    ASSERT_NE(pool, nullptr);
    // A write is needed to tell the cases apart: had mode=ro taken effect, creating a table would
    // fail.
    ASSERT_TRUE(execute(*pool, "CREATE TABLE t (x)", {}).ok());
    pool->close();
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
  }
  // Nothing was created beside the folders.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, 4u);
}

TEST(PoolOpen, RelativeUriLookingNameIsAPlainFile) {
  TempDir dir;
  // The working directory belongs to the whole process. It is restored before the first fatal
  // check, so that a failure cannot leave later tests in a folder that is about to be removed.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto pool = open_pool("file:db.sqlite?mode=memory");
  std::filesystem::current_path(previous);
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(execute(*pool, "CREATE TABLE t (x)", {}).ok());
  // The complete name, with "file:" and the parameter text, must be the name of the file on disk.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "file:db.sqlite?mode=memory"));
}

TEST(PoolOpen, UsesWriteAheadLogWithFullSync) {
  TempDir dir;
  auto pool = open_pool(dir.path() / "db.sqlite");
  std::vector<std::string> values;
  for (const char* pragma : {"PRAGMA journal_mode", "PRAGMA synchronous"}) {
    // The text is copied into a string for each row, because SQLite keeps a column's text valid
    // just until the statement moves on.
    ASSERT_TRUE(query(*pool, pragma, {}, [&](const Statement& row) {
                  values.emplace_back(row.column_text(0));
                  return std::nullopt;
                }).ok());
  }
  // SQLite reports synchronous as a number, and 2 means FULL.
  EXPECT_EQ(values, (std::vector<std::string>{"wal", "2"}));
}

TEST(PoolOpen, UnopenableFileIsAConnectionError) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "data");
  std::FILE* blocker = std::fopen((dir.path() / "file").c_str(), "w");
  std::fclose(blocker);
  // Two different obstacles: a parent that is a regular file, and a target that is itself a
  // directory. SQLite answers code 14 for both.
  for (const auto& file : {dir.path() / "file" / "db.sqlite", dir.path() / "data"}) {
    SCOPED_TRACE(file.string());
    auto pool = Pool::open(file, quick_options());
    ASSERT_FALSE(pool.ok());
    EXPECT_EQ(pool.error().kind(), StoreError::Kind::kConnection);
    EXPECT_EQ(pool.error().text(),
              "Connection Error: error returned from database: (code: 14) unable to open database "
              "file");
  }
}

TEST(PoolAcquire, WaitsForTheLeaseAndTimesOut) {
  TempDir dir;
  // The short wait keeps this test quick, since the second acquire below has to run into its time
  // limit.
  auto pool = open_pool(dir.path() / "db.sqlite", testing::short_wait_options());
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    // The same thread asks again while it still holds the lease. There is no second connection and
    // no nested lending, so this can end just by timing out.
    auto second = pool->acquire();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind(), StoreError::Kind::kPoolTimedOut);
    EXPECT_EQ(second.error().text(),
              "Failed to acquire connection from pool: Connection pool timed out");
  }
  // The lease went back at the end of the scope above; the earlier timeout must not keep the pool
  // from lending again.
  EXPECT_TRUE(pool->acquire().ok());
}

TEST(PoolAcquire, WaiterGetsTheConnectionOnceItIsGivenBack) {
  TempDir dir;
  // The long limit keeps a slow machine from turning the wait into a timeout.
  auto pool =
      open_pool(dir.path() / "db.sqlite", {std::chrono::seconds(30), std::chrono::milliseconds(0)});
  auto lease = pool->acquire();
  ASSERT_TRUE(lease.ok());
  std::atomic<bool> got = false;
  std::thread waiter([&] { got = pool->acquire().ok(); });
  // Gives the waiter time to block. A slower start cannot fail the next check, because the lease
  // is still held here either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  { auto given_back = std::move(lease).value(); }
  waiter.join();
  EXPECT_TRUE(got);
}

// Statements waiting for the connection on every worker of the task pool leave room for the
// pool's other tasks.
TEST(PoolAcquire, WaitingStatementsDoNotHoldTheTaskPoolsWorkers) {
  TempDir dir;
  auto pool = open_pool(dir.path() / "db.sqlite");
  ASSERT_NE(pool, nullptr);
  // Two workers face four waiting statements, so if waiting held a worker, the fifth task would
  // not start while the lease is out.
  runtime::TaskPool tasks(2);
  std::atomic<int> answered{0};
  std::promise<void> other_ran;
  {
    auto held = pool->acquire();
    ASSERT_TRUE(held.ok());
    for (int i = 0; i < 4; ++i) {
      tasks.submit([&] {
        if (execute(*pool, "SELECT 1", {}).ok()) ++answered;
      });
    }
    tasks.submit([&] { other_ran.set_value(); });
    EXPECT_EQ(other_ran.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
    // No statement may have got through while the lease is held. Leaving this scope gives it back,
    // which the four need before shutdown can see them finish.
    EXPECT_EQ(answered, 0);
  }
  EXPECT_TRUE(tasks.shutdown(std::chrono::minutes(2)));
  EXPECT_EQ(answered, 4);
}

TEST(PoolClose, RefusesLaterAndWaitingAcquiresAfterTheLeaseReturns) {
  TempDir dir;
  auto pool =
      open_pool(dir.path() / "db.sqlite", {std::chrono::seconds(30), std::chrono::milliseconds(0)});
  auto lease = pool->acquire();
  ASSERT_TRUE(lease.ok());
  // Written by the waiter thread and read after its join, so it needs no lock.
  std::optional<StoreError> waiter_error;
  std::thread waiter([&] {
    auto second = pool->acquire();
    if (!second.ok()) waiter_error = second.error();
  });
  std::atomic<bool> closed = false;
  std::thread closer([&] {
    pool->close();
    closed = true;
  });
  while (!pool->closing()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // close() must block until the lease comes back, even though closing() already answers true.
  EXPECT_FALSE(closed);  // still lent out
  { auto given_back = std::move(lease).value(); }
  closer.join();
  waiter.join();
  // The waiter is refused although the lease was returned. The result is the same if its acquire
  // started only after closing began, so the test does not depend on which thread runs first.
  ASSERT_TRUE(waiter_error.has_value());
  EXPECT_EQ(waiter_error->text(), "Failed to acquire connection from pool: Connection closed");
  auto later = pool->acquire();
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().kind(), StoreError::Kind::kPoolClosed);
  // A second close of a closed pool must simply return.
  pool->close();
}

}  // namespace
}  // namespace karvelo::store
