// Opening a checked path: one folder inside the other from the root, never through a
// symbolic link, by openat2 and by the walk for kernels without it alike; the missing folders
// of a path made on the way, and none past a link.
#include "shell/access/checked_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_folder.h"
#include "support/test_files.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

using Opener = app::Descriptor (*)(int, const fs::path&, int, std::error_code&);

TEST(CheckedPathTest, NoSymbolicLinkIsFollowedOnTheWayOrAtTheEnd) {
  TempFolder root("karvelo-checked-path");
  write_file(root / "real" / "sub" / "file.txt", "inside");
  fs::create_directories(root / "outside");
  write_file(root / "outside" / "file.txt", "outside");
  fs::create_directory_symlink(root / "outside", root / "real" / "flipped");
  fs::create_symlink(root / "outside" / "file.txt", root / "real" / "sub" / "link.txt");
  const app::Descriptor top(::open(root.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(top.get(), 0);

  const struct {
    fs::path relative;
    int flags;
    int error;  // 0: opens
  } cases[] = {
      {"real/sub/file.txt", O_RDONLY, 0},
      {"real/sub", O_PATH | O_DIRECTORY, 0},
      {"real/flipped/file.txt", O_RDONLY, ELOOP},
      {"real/flipped", O_PATH | O_DIRECTORY, ELOOP},
      {"real/sub/link.txt", O_RDONLY, ELOOP},
      {"real/../outside/file.txt", O_RDONLY, EXDEV},
      {"real/sub/file.txt", O_RDONLY | O_DIRECTORY, ENOTDIR},
      {"real/missing/file.txt", O_RDONLY, ENOENT},
  };
  for (const Opener open : {&open_beneath, &open_beneath_by_walk}) {
    SCOPED_TRACE(open == &open_beneath ? "openat2" : "walk");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.relative.string());
      std::error_code error;
      const app::Descriptor fd = open(top.get(), c.relative, c.flags, error);
      EXPECT_EQ(error.value(), c.error) << error.message();
      EXPECT_EQ(fd.get() >= 0, c.error == 0);
    }
  }

  // From the root: the folder holding the last component, or the error of the way there.
  std::error_code error;
  const CheckedPath at = open_checked_parent(root / "real" / "sub" / "file.txt", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(at.name, "file.txt");
  EXPECT_GE(open_entry(at, O_RDONLY, error).get(), 0);
  open_checked_parent(root / "real" / "flipped" / "file.txt", error);
  EXPECT_EQ(error.value(), ELOOP);
  EXPECT_EQ(open_checked_parent("/", error).name, ".");
  EXPECT_FALSE(error);
}

TEST(CheckedPathTest, MissingFoldersAreMadeOnTheWayButNonePastALink) {
  TempFolder root("karvelo-checked-make");
  fs::create_directories(root / "outside");
  fs::create_directory_symlink(root / "outside", root / "flipped");
  std::error_code error;
  const CheckedPath made = make_checked_parent(root / "new" / "deeper" / "leaf", error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_TRUE(fs::is_directory(root / "new" / "deeper"));
  EXPECT_FALSE(fs::exists(root / "new" / "deeper" / "leaf"));
  EXPECT_EQ(made.name, "leaf");

  make_checked_parent(root / "flipped" / "made" / "leaf", error);
  EXPECT_EQ(error.value(), ELOOP);
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

}  // namespace
}  // namespace karvelo::shell
