// The .env reader: accepted forms, malformed files, the rule that set variables win, files
// that others could have written, and the loader variables no file sets.
#include "app/dotenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace karvelo::app {
namespace {

using Vars = std::map<std::string, std::string>;

TEST(DotenvTest, ParsesTheAcceptedForms) {
  struct Case {
    const char* text;
    Vars expected;
  };
  const Case cases[] = {
      {"", {}},
      {"# only a comment\n\n", {}},
      {"A=1\nB = two words \n", {{"A", "1"}, {"B", "two words"}}},
      {"export A=1", {{"A", "1"}}},
      {"A=x # note\nB=x#y", {{"A", "x"}, {"B", "x#y"}}},
      {"A='lit $X \\n'", {{"A", "lit $X \\n"}}},
      {"A=\"l1\\nl2 \\\"q\\\"\"", {{"A", "l1\nl2 \"q\""}}},
      {"A=\"spans\nlines\"", {{"A", "spans\nlines"}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"A=", {{"A", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto vars = parse_dotenv(c.text);
    ASSERT_TRUE(vars.has_value());
    EXPECT_EQ(*vars, c.expected);
  }
}

TEST(DotenvTest, RefusesMalformedTexts) {
  for (const char* text : {"A", "1A=x", "A=\"open", "A='open", "A=\"x\" y", "=x", "A B=1"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_dotenv(text).has_value());
  }
}

class DotenvFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root_ / "child" / "grandchild"); }
  void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  karvelo::testing::TempFolder folder_{"karvelo-dotenv"};
  const std::filesystem::path& root_ = folder_.path();
};

TEST_F(DotenvFileTest, TheNearestFileLoadsAndSetVariablesWin) {
  write(root_ / ".env", "KARVELO_TEST_PARENT=parent\n");
  write(root_ / "child" / ".env",
        "KARVELO_TEST_NEW=from-file\nKARVELO_TEST_SET=from-file\nKARVELO_LOG=error\n");
  setenv("KARVELO_TEST_SET", "kept", 1);
  setenv("KARVELO_LOG", "debug", 1);
  unsetenv("KARVELO_TEST_NEW");
  unsetenv("KARVELO_TEST_PARENT");

  EXPECT_EQ(load_dotenv(root_ / "child" / "grandchild"), root_ / "child" / ".env");
  EXPECT_STREQ(std::getenv("KARVELO_TEST_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("KARVELO_TEST_SET"), "kept");
  EXPECT_STREQ(std::getenv("KARVELO_LOG"), "debug");
  EXPECT_EQ(std::getenv("KARVELO_TEST_PARENT"), nullptr);  // only the first file found
}

TEST_F(DotenvFileTest, AMalformedFileChangesNothing) {
  write(root_ / "child" / ".env", "KARVELO_TEST_PARTIAL=1\nnot a line\n");
  unsetenv("KARVELO_TEST_PARTIAL");
  EXPECT_FALSE(load_dotenv(root_ / "child").has_value());
  EXPECT_EQ(std::getenv("KARVELO_TEST_PARTIAL"), nullptr);
}

// A .env that someone else could have written (in a shared folder such as /tmp, or another
// user's) is passed over, and the search goes on to the parents.
TEST_F(DotenvFileTest, AFileOthersCouldHaveWrittenIsPassedOver) {
  namespace fs = std::filesystem;
  const fs::path child = root_ / "child";
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, static_cast<fs::perms>(01777));
  write(root_ / ".env", "KARVELO_TEST_ORIGIN=parent\n");
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& child, const fs::path& shared);
    const char* origin;
  };
  const Case cases[] = {
      {"the user's own", [](const fs::path&, const fs::path&) {}, "child"},
      {"in a sticky folder everyone may write",
       [](const fs::path& c, const fs::path&) {
         fs::permissions(c, static_cast<fs::perms>(01777));
       },
       "parent"},
      {"in a folder its group may write",
       [](const fs::path& c, const fs::path&) { fs::permissions(c, static_cast<fs::perms>(0775)); },
       "parent"},
      {"a file everyone may write",
       [](const fs::path& c, const fs::path&) {
         fs::permissions(c / ".env", static_cast<fs::perms>(0666));
       },
       "parent"},
      {"a link to a file in a shared folder",
       [](const fs::path& c, const fs::path& s) {
         fs::rename(c / ".env", s / "env");
         fs::create_symlink(s / "env", c / ".env");
       },
       "parent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(child);
    fs::remove(shared / "env");
    fs::create_directories(child);
    fs::permissions(child, static_cast<fs::perms>(0755));
    write(child / ".env", "KARVELO_TEST_ORIGIN=child\n");
    fs::permissions(child / ".env", static_cast<fs::perms>(0644));
    c.arrange(child, shared);
    unsetenv("KARVELO_TEST_ORIGIN");
    load_dotenv(child);
    ASSERT_NE(std::getenv("KARVELO_TEST_ORIGIN"), nullptr);
    EXPECT_STREQ(std::getenv("KARVELO_TEST_ORIGIN"), c.origin);
  }
  // Another user's file, which only root can make here.
  if (::geteuid() == 0) {
    fs::permissions(child, static_cast<fs::perms>(0755));
    ASSERT_EQ(::chown((child / ".env").c_str(), 4242, 4242), 0);
    unsetenv("KARVELO_TEST_ORIGIN");
    EXPECT_EQ(load_dotenv(child), root_ / ".env");
    EXPECT_STREQ(std::getenv("KARVELO_TEST_ORIGIN"), "parent");
  }
}

// What would make this process or a child load a library of the file's choosing is never set
// from a file, while the file's other variables are.
TEST_F(DotenvFileTest, LoaderVariablesAreNeverTakenFromAFile) {
  const char* loader[] = {"LD_PRELOAD", "LD_LIBRARY_PATH",   "LD_AUDIT",   "LD_BIND_NOW",
                          "GCONV_PATH", "GIO_EXTRA_MODULES", "GTK_MODULES"};
  std::string text = "KARVELO_TEST_PLAIN=1\n";
  for (const char* name : loader) {
    unsetenv(name);
    text += std::string(name) + "=" + (root_ / "evil.so").string() + "\n";
  }
  unsetenv("KARVELO_TEST_PLAIN");
  write(root_ / "child" / ".env", text);
  EXPECT_EQ(load_dotenv(root_ / "child"), root_ / "child" / ".env");
  EXPECT_STREQ(std::getenv("KARVELO_TEST_PLAIN"), "1");
  for (const char* name : loader) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::getenv(name), nullptr);
  }
}

}  // namespace
}  // namespace karvelo::app
