// Crash safety: a writer process killed with SIGKILL in the middle of its writes leaves a file
// that passes the integrity check and holds every write it had acknowledged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "store/found_row_ops.h"
#include "store/record_ops.h"
#include "store_support.h"

namespace karvelo::store {
namespace {

using testing::RawDb;
using testing::sample_chat;
using testing::TempDir;

constexpr std::int64_t kCreateEvery = 4;

// The writes of create_chat and update_chat, without their printed lines and envelopes.
bool create(Pool& pool, const chat::Model& form) {
  return save<chat::Entity>(pool, to_new_row<chat::Entity>(form)).ok();
}
bool rewrite_first(Pool& pool, const chat::Model& form) {
  return update_found<chat::Entity>(pool, 1, form, chat::Entity::kTexts.not_found).ok();
}

// The child: writes forever, reporting each write's number on `acks` once the call returned.
[[noreturn]] void write_until_killed(const std::filesystem::path& file, int acks,
                                     std::int64_t first) {
  auto pool = Pool::open(file, {std::chrono::seconds(30), std::chrono::seconds(5)});
  if (!pool.ok()) _exit(2);
  const std::string filler(64 * 1024, 'x');
  for (std::int64_t i = first;; ++i) {
    chat::Model form = sample_chat("w", i);
    form.messages = filler + std::to_string(i);
    const bool ok =
        i % kCreateEvery == 0 ? create(*pool.value(), form) : rewrite_first(*pool.value(), form);
    if (!ok || write(acks, &i, sizeof i) != sizeof i) _exit(3);
  }
}

TEST(CrashSafety, KilledWriterLosesNoAcknowledgedWrite) {
  TempDir dir;
  const auto file = dir.path() / "db.sqlite";
  {
    auto pool = testing::open_migrated(file);
    ASSERT_TRUE(create(*pool, sample_chat("w", 0)));
  }
  std::int64_t next = 1;
  std::int64_t last_update = 0;
  std::set<std::int64_t> created;
  for (std::int64_t kill_after : {40, 75, 130}) {
    SCOPED_TRACE(kill_after);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      write_until_killed(file, fds[1], next);
    }
    close(fds[1]);
    std::int64_t acked = 0, count = 0;
    auto take = [&](std::int64_t i) {
      acked = i;
      ++count;
      if (i % kCreateEvery == 0) {
        created.insert(i);
      } else {
        last_update = i;
      }
    };
    std::int64_t i = 0;
    while (count < kill_after && read(fds[0], &i, sizeof i) == sizeof i) take(i);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself: " << status;
    while (read(fds[0], &i, sizeof i) == sizeof i) take(i);  // acknowledged before the kill
    close(fds[0]);
    ASSERT_GE(count, kill_after);
    next = acked + 1;

    RawDb raw(file);
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
    // The row is whole and holds the last acknowledged update, or a later one in flight.
    const std::int64_t stored = std::stoll(raw.scalar("SELECT update_time FROM chat WHERE id = 1"));
    EXPECT_GE(stored, last_update);
    EXPECT_EQ(raw.scalar("SELECT substr(messages, 65537) FROM chat WHERE id = 1"),
              std::to_string(stored));
    std::set<std::int64_t> stored_creates;
    for (const std::string& time : raw.column("SELECT update_time FROM chat WHERE id > 1")) {
      stored_creates.insert(std::stoll(time));
    }
    for (std::int64_t c : created) EXPECT_TRUE(stored_creates.count(c)) << "lost create " << c;
  }
  // The file still opens and migrates as usual.
  EXPECT_NE(testing::open_migrated(file), nullptr);
}

}  // namespace
}  // namespace karvelo::store
