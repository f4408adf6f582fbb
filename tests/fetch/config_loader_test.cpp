// The proxy settings loader on temporary folders: creation of the folder and of "{}", the files
// it refuses, the cache that outlives an edit, failures that are printed and not cached, and
// first calls that race.
#include "fetch/config_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_folder.h"

namespace karvelo::fetch {
namespace {

namespace fs = std::filesystem;

// Gives each test its own root, with `config_dir()` below it left uncreated, so a test that writes
// nothing first makes the loader build the whole path. The helpers go straight to the disk and
// never through `ConfigCache`, which lets a test tell what the cache holds from what the file
// says.
class ConfigLoaderTest : public ::testing::Test {
 protected:
  fs::path config_dir() const { return root_ / "home" / ".config"; }
  fs::path folder() const { return config_dir() / kSettingsFolderName; }
  fs::path file() const { return folder() / kSettingsFileName; }
  // Creates the folder first because an `ofstream` makes no directories. The old content is
  // truncated, and the temporary stream closes at the end of the statement, so a following `load`
  // sees all the bytes.
  void write(const std::string& bytes) const {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Yields only the permission bits, and 0 when `stat` fails, so a missing path fails a comparison
  // with 0700 or 0600.
  static unsigned mode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }

  karvelo::testing::TempFolder root_{"karvelo-config"};
};

TEST_F(ConfigLoaderTest, AMissingFolderGetsExactlyAnEmptyObjectAndTheCacheOutlivesEdits) {
  ConfigCache cache;
  auto first = cache.load(config_dir());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first.value(), Config{});
  EXPECT_EQ(read(), "{}");
  EXPECT_EQ(mode(folder()), 0700u);
  EXPECT_EQ(mode(file()), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}), 1) << "no temporary file left";

  // A fresh read of this text would give a config with a proxy, so the empty `Config` below can
  // only come from the cache.
  write(R"({"proxy":{"enabled":true}})");
  auto later = cache.load(config_dir());
  ASSERT_TRUE(later);
  EXPECT_EQ(later.value(), Config{});
  // The first `load` created a missing file, so a file that stays absent after this call shows
  // that the disk was not consulted.
  fs::remove(file());
  EXPECT_TRUE(cache.load(config_dir()));
  EXPECT_FALSE(fs::exists(file())) << "a filled cache touches no file";
}

TEST_F(ConfigLoaderTest, AProxyIsReadOnceAndHandedOutAsSeparateCopies) {
  write(R"({"proxy":{"enabled":true,"protocol":"HTTP","server":"s","port":"1",)"
        R"("basicAuth":{"username":"u","password":"p"},"noProxy":"a"}})");
  ConfigCache cache;
  auto first = cache.load(config_dir());
  ASSERT_TRUE(first);
  // Changes the caller's copy only. With the file then emptied to `{}`, the server "s" can come
  // neither from this object nor from a new read.
  first->proxy->server = "changed";
  write("{}");
  auto second = cache.load(config_dir());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->proxy->server, "s");
  EXPECT_EQ(second->proxy->basic_auth->password, "p");
}

TEST_F(ConfigLoaderTest, UnreadableFilesFailEveryCallUntilTheFileIsMended) {
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string failure;  // empty: any JSON reader text
  };
  const std::vector<Case> cases = {
      {"zero bytes", [&] { write(""); }, ""},
      {"byte-order mark", [&] { write("\xEF\xBB\xBF{}"); }, ""},
      {"not UTF-8", [&] { write("{\"proxy\":\"\xFF\"}"); }, std::string(kReadFailure)},
      {"a folder", [&] { fs::create_directories(file()); }, std::string(kReadFailure)},
      {"trailing text", [&] { write("{} {}"); }, ""},
      {"a number as password", [&] { write(R"({"proxy":{"basicAuth":{"password":987654}}})"); },
       "invalid type: integer, expected a string at line 1 column 40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    c.make();
    const std::string before = fs::is_regular_file(file()) ? read() : "";
    ConfigCache cache;
    // Both calls use one cache: a failure that was kept or printed only once would leave the
    // second capture without its line.
    for (int call = 0; call < 2; ++call) {
      ::testing::internal::CaptureStdout();
      auto config = cache.load(config_dir());
      const std::string printed = ::testing::internal::GetCapturedStdout();
      ASSERT_FALSE(config);
      if (!c.failure.empty()) {
        EXPECT_EQ(config.error().message(), c.failure);
      }
      EXPECT_EQ(printed, "get config failed: " + config.error().message() + "\n");
      // The type error names the kind "integer" and a position, not the number, which keeps a
      // password out of the output.
      EXPECT_EQ(printed.find("987654"), std::string::npos);
    }
    if (fs::is_regular_file(file())) {
      EXPECT_EQ(read(), before) << "the file stays untouched";
    }
    // The folder case leaves a directory at the file's path, where no stream could write, so the
    // path is cleared before the valid file goes in. The same cache must then succeed.
    fs::remove_all(file());
    write(R"({"proxy":{"port":"9"}})");
    auto mended = cache.load(config_dir());
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->proxy->port, "9");
  }
}

TEST_F(ConfigLoaderTest, AFileInPlaceOfTheFolderOrNoConfigurationFolderFails) {
  fs::create_directories(config_dir());
  std::ofstream(folder()) << "x";
  ConfigCache cache;
  ::testing::internal::CaptureStdout();
  auto config = cache.load(config_dir());
  // An empty path stands for having no configuration folder at all.
  auto nameless = cache.load({});
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "Not a directory");
  EXPECT_FALSE(nameless);
}

// Each round starts without a folder and with an empty cache, so both threads may try to create
// the file. Repeating it gives different interleavings a chance.
TEST_F(ConfigLoaderTest, TwoFirstCallsAtOnceEachGetTheirOwnConfig) {
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(folder());
    ConfigCache cache;
    std::optional<FetchResult<Config>> a, b;
    std::thread other([&] { a = cache.load(config_dir()); });
    b = cache.load(config_dir());
    // `a` is written by the other thread and may be read only after this join.
    other.join();
    // Dereferencing the optionals tests the load results themselves, not merely that both were
    // assigned.
    ASSERT_TRUE(*a && *b) << "round " << round;
    EXPECT_EQ(read(), "{}");
    EXPECT_TRUE(cache.load(config_dir()));
  }
}

}  // namespace
}  // namespace karvelo::fetch
