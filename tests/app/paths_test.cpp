// Folder resolution from XDG variables and the preferred-language normalisation.
#include "app/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace karvelo::app {
namespace {

TEST(PathsTest, NormalisesLocaleNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"zh_CN.UTF-8", "zh-CN"},  {"en_US@euro", "en-US"}, {"ja", "ja"},
      {"C", std::nullopt},       {"POSIX", std::nullopt}, {"", std::nullopt},
      {"C.UTF-8", std::nullopt},
  };
  for (const auto& [name, tag] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(normalise_locale_name(name), tag);
  }
}

TEST(PathsTest, FollowsXdgVariablesAndLanguagePriority) {
  setenv("XDG_DATA_HOME", "/tmp/karvelo-data", 1);
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  setenv("LANGUAGE", "zh_TW:en", 1);
  setenv("LANG", "ja_JP.UTF-8", 1);
  AppPaths paths = AppPaths::from_environment();
  EXPECT_EQ(paths.app_data_dir, "/tmp/karvelo-data/com.pembralic.karvelo");
  EXPECT_EQ(paths.config_dir, "/home/someone/.config");
  EXPECT_EQ(paths.preferred_language, "zh-TW");
  EXPECT_FALSE(paths.resource_dir.empty());

  setenv("LANGUAGE", "", 1);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(AppPaths::from_environment().preferred_language, "ja-JP");
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PathsTest, TheApplicationDataFolderIsPrivate) {
  const karvelo::testing::TempFolder folder("karvelo-private");
  const auto& root = folder.path();
  std::error_code error;

  // Missing, with a missing parent: created 0700 (the parent as the umask says).
  const auto fresh = root / "share" / "com.pembralic.karvelo";
  ASSERT_TRUE(ensure_private_folder(fresh, error)) << error.message();
  EXPECT_EQ(mode_of(fresh), 0700u);

  // Left readable by an earlier version: narrowed; a private one is kept as it is.
  const auto opened = root / "open";
  std::filesystem::create_directory(opened);
  ::chmod(opened.c_str(), 0755);
  ASSERT_TRUE(ensure_private_folder(opened, error)) << error.message();
  EXPECT_EQ(mode_of(opened), 0700u);
  ASSERT_TRUE(ensure_private_folder(opened, error));
  EXPECT_EQ(mode_of(opened), 0700u);

  // Something else in its place is left as it is (the start-up tasks report it).
  const auto file = root / "file";
  { std::ofstream(file) << "x"; }
  ::chmod(file.c_str(), 0644);
  EXPECT_TRUE(ensure_private_folder(file, error));
  EXPECT_EQ(mode_of(file), 0644u);
}

}  // namespace
}  // namespace karvelo::app
