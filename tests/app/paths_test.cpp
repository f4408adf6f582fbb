// Folder resolution from XDG variables and the preferred-language normalisation.
#include "app/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace karvelo::app {
namespace {

TEST(PathsTest, NormalisesLocaleNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"zh_CN.UTF-8", "zh-CN"}, {"en_US@euro", "en-US"}, {"ja", "ja"},
      {"C", std::nullopt},      {"POSIX", std::nullopt}, {"", std::nullopt},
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

}  // namespace
}  // namespace karvelo::app
