// Whole-file replacement: the modes it gives, and that it never changes the process's umask,
// which every other thread's files and folders take theirs from.
#include "app/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace karvelo::app {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The umask the test set, put back when it ends.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// A folder in memory where the system has one, so that the writes' flushes cost nothing.
testing::TempFolder fast_folder() {
  std::error_code error;
  if (fs::is_directory("/dev/shm", error)) return testing::TempFolder("karvelo-files", "/dev/shm");
  return testing::TempFolder("karvelo-files");
}

TEST(FilesTest, WritesOnManyThreadsNeverUnmaskAnotherThreadsFolders) {
  const Umask mask(022);
  const testing::TempFolder folder = fast_folder();
  constexpr int kWriters = 4;
  constexpr int kWrites = 400;
  constexpr int kFolders = 2000;
  std::atomic<int> writers_left{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        const fs::path file = folder.path() / ("f" + std::to_string(w) + "-" + std::to_string(i));
        EXPECT_FALSE(replace_file(file, "bytes"));
        EXPECT_FALSE(replace_file(file, "again"));  // over a file there
      }
      --writers_left;
    });
  }
  // Folders made while the writes run, and at least kFolders of them.
  int made = 0;
  while (made < kFolders || writers_left > 0) {
    if (::mkdir((folder.path() / ("d" + std::to_string(made++))).c_str(), 0777) != 0) {
      ADD_FAILURE() << "mkdir failed";
      break;
    }
  }
  for (std::thread& writer : writers) writer.join();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const bool is_folder = entry.is_directory();
    files += !is_folder;
    EXPECT_EQ(mode_of(entry.path()), is_folder ? 0755u : 0644u) << entry.path();
  }
  EXPECT_EQ(files, kWriters * kWrites);
}

// A replacement keeps the mode of the file it replaces (within the kept bits) and gives a new
// file the umask's; a name at the system's limit still has room for its temporary file.
TEST(FilesTest, AReplacementKeepsTheModeAndTakesNamesUpToTheLimit) {
  const Umask mask(027);
  testing::TempFolder folder{"karvelo-files"};
  const fs::path fresh = folder.path() / "fresh";
  ASSERT_FALSE(replace_file(fresh, "new"));
  EXPECT_EQ(mode_of(fresh), 0640u);
  const fs::path kept = folder.path() / "kept";
  ASSERT_FALSE(replace_file(kept, "old"));
  ASSERT_EQ(::chmod(kept.c_str(), 04755), 0);
  ASSERT_FALSE(replace_file(kept, "new", 0666));
  EXPECT_EQ(mode_of(kept), 0644u);
  for (const std::size_t length : {241u, 242u, 255u}) {
    const fs::path longest = folder.path() / std::string(length, 'n');
    SCOPED_TRACE(length);
    EXPECT_FALSE(replace_file(longest, "long"));
    EXPECT_TRUE(fs::is_regular_file(longest));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 5);
}

}  // namespace
}  // namespace karvelo::app
