// Test support for the store layer: a temporary folder, a migrated pool on a file in it, a raw
// sqlite3 connection to look at or disturb the file from outside (support/raw_db.h), and sample
// records.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_response.h"
#include "store/chat.h"
#include "store/config.h"
#include "store/migration.h"
#include "store/pool.h"
#include "store/prompt.h"
#include "store/table_commands.h"
#include "support/raw_db.h"
#include "support/temp_folder.h"

namespace karvelo::store::testing {

// The command bodies of each table.
using Chats = TableCommands<chat::Entity>;
using Prompts = TableCommands<prompt::Entity>;
using Configs = TableCommands<config::Entity>;

class TempDir : public karvelo::testing::TempFolder {
 public:
  TempDir() : TempFolder("karvelo-store") {}
};

// No busy wait on another connection's lock, and a pool wait long enough for a loaded machine.
inline PoolOptions quick_options() {
  return {std::chrono::seconds(10), std::chrono::milliseconds(0)};
}

// A pool wait short enough that a test of its time-out does not take 30 s.
inline PoolOptions short_wait_options() {
  return {std::chrono::milliseconds(50), std::chrono::milliseconds(0)};
}

inline std::unique_ptr<Pool> open_pool(const std::filesystem::path& file,
                                       PoolOptions options = quick_options()) {
  auto pool = Pool::open(file, options);
  EXPECT_TRUE(pool.ok()) << (pool.ok() ? "" : pool.error().text());
  return pool.ok() ? std::move(pool).value() : nullptr;
}

inline std::unique_ptr<Pool> open_migrated(const std::filesystem::path& file,
                                           std::vector<std::string>* log = nullptr,
                                           PoolOptions options = quick_options()) {
  auto pool = open_pool(file, options);
  if (!pool) return nullptr;
  auto done = apply_pending_migrations(*pool, [&](std::string_view line) {
    if (log != nullptr) log->emplace_back(line);
  });
  EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().text());
  return pool;
}

// A database file in its own folder, migrated, with a pool on it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.path() / "db.sqlite";
    pool_ = open_migrated(file_);
    ASSERT_NE(pool_, nullptr);
  }

  TempDir dir_;
  std::filesystem::path file_;
  std::unique_ptr<Pool> pool_;
};

using karvelo::testing::RawDb;

// Whether the envelope says "success".
template <typename Data>
bool succeeded(const commands::CommandResponse<Data>& response) {
  return response.kind == commands::CommandResponse<Data>::Kind::kSuccess;
}

inline chat::Model sample_chat(std::string title, std::int64_t update_time = 1) {
  chat::Model chat;
  chat.title = std::move(title);
  chat.model = "qwen:7b";
  chat.messages = R"([{"role":"user","content":"hi"}])";
  chat.create_time = 1;
  chat.update_time = update_time;
  chat.status = 1;
  return chat;
}

inline prompt::Model sample_prompt(std::string title, std::int64_t update_time = 1) {
  prompt::Model prompt;
  prompt.title = std::move(title);
  prompt.role = "system";
  prompt.content = "You are helpful.";
  prompt.order = 3;
  prompt.icon = "star";
  prompt.top = true;
  prompt.enable = true;
  prompt.create_time = 1;
  prompt.update_time = update_time;
  return prompt;
}

}  // namespace karvelo::store::testing
