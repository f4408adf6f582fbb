// Folder creation rules and the shutdown order over managed state.
#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace karvelo::app {
namespace {

TEST(LifecycleTest, EnsureFolderCreatesOnlyWhereNothingExists) {
  const auto root =
      std::filesystem::temp_directory_path() / ("karvelo-folder-" + std::to_string(::getpid()));
  std::error_code error;
  EXPECT_TRUE(ensure_folder(root / "a" / "b", error));
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
  std::ofstream(root / "file") << "x";
  EXPECT_TRUE(ensure_folder(root / "file", error));  // left as it is
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "file"));
  EXPECT_FALSE(ensure_folder(root / "file" / "below", error));
  std::filesystem::remove_all(root);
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

}  // namespace
}  // namespace karvelo::app
