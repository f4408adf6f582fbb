// The program's own files as the fs plugin's writes see them: held by what they are on disk,
// so a folder renamed or reached through a link is still held, and a folder by its path too;
// the build tree and checkout around an executable; the loader's configured folders.
#include "shell/plugins/fs/program_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "shell/plugins/fs/build_tree.h"
#include "shell/plugins/fs/loader_search_path.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

// Paths compare as written, with no links resolved, so an expected folder must be spelled the way
// the function under test returns it.
bool contains(const std::vector<fs::path>& folders, const fs::path& folder) {
  return std::ranges::find(folders, folder) != folders.end();
}

// The three entries are added before anything moves, and the cases are asked only after the
// rename, the replacement folder and the links are in place, so an answer resting on the old paths
// alone would fail.
TEST(ProgramFilesTest, AFolderOrFileIsHeldByWhatItIsWhereverItMoves) {
  TempFolder root("karvelo-program-files");
  const fs::path install = root / "install";
  write_file(install / "lib" / "libx.so", "elf");
  write_file(root / "tool", "elf");
  ProgramFiles files;
  files.add_folder(install);
  files.add_file(root / "tool");
  // Nothing exists here, so there is no identity on disk to record; the case below it can be held
  // by path only.
  files.add_folder(root / "absent");
  fs::create_directories(root / "installer");
  fs::create_hard_link(root / "tool", root / "tool-again");

  // A rename keeps the folder's inode, so it is still the same folder under a path that was never
  // added.
  fs::rename(install, root / "moved");
  fs::create_directories(root / "install");  // as an update swaps a new folder in
  fs::create_directory_symlink(root / "moved", root / "link");
  struct Case {
    fs::path path;
    bool held;
  };
  // `moved/new/deeper` is never created, so that file's answer has to come from its ancestor
  // `moved`. `installer` and `moved-not` begin with the names of held folders, which catches a
  // comparison by bare string prefix. The root shows that holding a folder does not hold its
  // parent.
  const Case cases[] = {
      {root / "moved", true},
      {root / "moved" / "lib" / "libx.so", true},
      {root / "moved" / "new" / "deeper" / "libsodium.so.23", true},
      {root / "link" / "lib" / "libnew.so", true},
      {root / "tool", true},
      {root / "tool-again", true},
      {root / "absent" / "libx.so", true},
      {root / "install" / "libx.so", true},
      {root / "installer" / "libx.so", false},
      {root / "moved-not" / "libx.so", false},
      {root / "tool2", false},
      {root.path(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(files.holds(c.path), c.held);
  }
}

TEST(ProgramFilesTest, ABuildTreeHoldsItselfAndTheCheckoutItWasConfiguredFrom) {
  TempFolder root("karvelo-build-tree");
  const fs::path checkout = root / "checkout";
  write_file(checkout / "CMakeLists.txt", "project(x)\n");
  write_file(checkout / "src" / "CMakeLists.txt", "\n");
  write_file(checkout / "build" / "release" / "CMakeCache.txt",
             "CMAKE_HOME_DIRECTORY:INTERNAL=" + checkout.string() + "\n");
  // The commented line names `/nowhere` and comes first, so a search for the key anywhere in a
  // line would pick the wrong checkout.
  write_file(root / "out" / "release" / "CMakeCache.txt",
             "# CMAKE_HOME_DIRECTORY:INTERNAL=/nowhere\nOTHER:STRING=x\n"
             "CMAKE_HOME_DIRECTORY:INTERNAL=" +
                 checkout.string() + "\n");
  fs::create_directories(checkout / "build" / "release" / "bin");
  fs::create_directories(root / "out" / "release" / "bin");
  fs::create_directories(root / "installed" / "bin");

  // The search starts in `bin`, which has no cache file, and finds the one in its parent
  // `release`. The comparison also fixes the order: build tree first, then checkout.
  EXPECT_EQ(build_tree_folders(checkout / "build" / "release" / "bin"),
            (std::vector<fs::path>{checkout / "build" / "release", checkout}));

  const auto out_of_tree = build_tree_folders(root / "out" / "release" / "bin");
  EXPECT_EQ(out_of_tree, (std::vector<fs::path>{root / "out" / "release", checkout}));

  EXPECT_TRUE(build_tree_folders(root / "installed" / "bin").empty());
}

// The llama.cpp build the cache names lies in the set-up cache, which is held whole; a folder
// in no such cache is held alone.
TEST(ProgramFilesTest, ABuildTreeHoldsTheSetUpCacheItTakesLlamaFrom) {
  TempFolder root("karvelo-build-cache");
  const fs::path checkout = root / "checkout";
  const fs::path cache = root / "cache" / "karvelo";
  write_file(checkout / "CMakeLists.txt", "project(x)\n");
  // Neither llama folder is created, so the result has to follow from the paths in the cache file.
  // For the first, `cache/karvelo/llama/v0.4.0-6bfc` is expected to give `cache/karvelo`, two
  // levels up.
  const struct {
    fs::path build;
    fs::path llama;
    fs::path held;
  } cases[] = {
      {checkout / "build", cache / "llama" / "v0.4.0-6bfc", cache},
      {checkout / "other", root / "own-llama", root / "own-llama"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.llama.string());
    write_file(c.build / "CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + checkout.string() +
                                               "\nKARVELO_LLAMA_DIR:PATH=" + c.llama.string() +
                                               "\n");
    EXPECT_EQ(build_tree_folders(c.build), (std::vector<fs::path>{c.build, checkout, c.held}));
  }
}

TEST(LoaderSearchPathTest, TheConfigurationsFoldersWithTheirIncludes) {
  TempFolder root("karvelo-ld-conf");
  write_file(root / "ld.so.conf",
             "include conf.d/*.conf\n/usr/local/lib # the local ones\n# /commented\n\n");
  // Blanks around a folder and the `=libc6` suffix must go, leaving `/opt/a` and `/opt/b`. The
  // `hwcap` line names no folder; taken as one it would be a relative path, which the
  // absolute-path check below catches.
  write_file(root / "conf.d" / "a.conf", "  /opt/a  \n/opt/b=libc6\nhwcap 1 nosegneg\n");
  // This includes the file that includes it, so reading must stop at a repeat or the test would
  // never finish.
  write_file(root / "conf.d" / "loop.conf", "include " + (root / "ld.so.conf").string() + "\n");
  write_file(root / "conf.d" / "other.txt", "/opt/not-included\n");
  const auto folders = ld_so_conf_folders(root / "ld.so.conf");
  for (const char* folder : {"/opt/a", "/opt/b", "/usr/local/lib"}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(contains(folders, folder));
  }
  EXPECT_FALSE(contains(folders, "/opt/not-included"));
  EXPECT_FALSE(contains(folders, "/commented"));
  EXPECT_TRUE(std::ranges::all_of(folders, [](const fs::path& f) { return f.is_absolute(); }));
  EXPECT_TRUE(ld_so_conf_folders(root / "missing.conf").empty());
}

TEST(LoaderSearchPathTest, ThisProcessSearchesBesideItsExecutable) {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  const auto folders = loader_search_folders();
  EXPECT_TRUE(contains(folders, executable.parent_path()));  // its RUNPATH, $ORIGIN
}

}  // namespace
}  // namespace karvelo::shell
