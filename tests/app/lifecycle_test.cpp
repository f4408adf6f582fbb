// Folder creation rules and the shutdown order over managed state.
#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_app.h"
#include "support/temp_folder.h"

namespace karvelo::app {
namespace {

TEST(LifecycleTest, EnsureFolderCreatesOnlyWhereNothingExists) {
  const karvelo::testing::TempFolder folder("karvelo-folder");
  const auto& root = folder.path();
  std::error_code error;
  EXPECT_TRUE(ensure_folder(root / "a" / "b", error));
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
  std::ofstream(root / "file") << "x";
  EXPECT_TRUE(ensure_folder(root / "file", error));  // left as it is
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "file"));
  EXPECT_FALSE(ensure_folder(root / "file" / "below", error));
}

TEST(LifecycleTest, ManagedStateKeepsTheFirstValueAndRunsShutdownActionsOnce) {
  ManagedState state;
  EXPECT_EQ(state.get<int>(), nullptr);
  EXPECT_TRUE(state.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(state.manage(std::make_shared<int>(2)));
  EXPECT_EQ(*state.get<int>(), 1);
  int runs = 0;
  state.on_shutdown([&] { ++runs; });
  for (auto& action : state.take_shutdown_actions()) action();
  for (auto& action : state.take_shutdown_actions()) action();
  EXPECT_EQ(runs, 1);
}

// Shutdown cancels the token first (its waiter prints its line), then runs the shutdown
// actions (the pool's close among them) in the order they were registered, each once.
TEST(LifecycleTest, ShutdownCancelsTheTokenThenRunsTheActionsInOrder) {
  testing::FakeApp fake;
  init_model_store(fake);
  const auto token = fake.state().get<ShutdownToken>();
  ASSERT_NE(token, nullptr);
  std::vector<std::string> order;
  const auto record = [&](std::string name) {
    return [&order, token, name = std::move(name)] {
      order.push_back(name + (token->token().stop_requested() ? " after the cancel" : ""));
    };
  };
  fake.state().on_shutdown(record("close the pool"));
  fake.state().on_shutdown(record("second"));
  ::testing::internal::CaptureStdout();
  shutdown_app(fake);
  shutdown_app(fake);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "cloned_token.cancelled\n");
  EXPECT_EQ(order, (std::vector<std::string>{"close the pool after the cancel",
                                             "second after the cancel"}));
}

// Without a token or actions (start-up failed, or has not ended), shutdown skips them.
TEST(LifecycleTest, ShutdownSkipsWhatIsNotRegistered) {
  testing::FakeApp fake;
  ::testing::internal::CaptureStdout();
  shutdown_app(fake);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace karvelo::app
