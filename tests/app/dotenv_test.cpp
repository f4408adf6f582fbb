// The .env reader: accepted forms, malformed files, the rule that set variables win, files
// that others could have written, and the variables a file may set. The variables the tests
// load are the model runtime's (LLAMA_*), which a file may set.
#include "app/dotenv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  write(root_ / ".env", "LLAMA_TEST_PARENT=parent\n");
  write(root_ / "child" / ".env",
        "LLAMA_TEST_NEW=from-file\nLLAMA_TEST_SET=from-file\nKARVELO_LOG=error\n");
  setenv("LLAMA_TEST_SET", "kept", 1);
  setenv("KARVELO_LOG", "debug", 1);
  unsetenv("LLAMA_TEST_NEW");
  unsetenv("LLAMA_TEST_PARENT");

  EXPECT_EQ(load_dotenv(root_ / "child" / "grandchild"), root_ / "child" / ".env");
  EXPECT_STREQ(std::getenv("LLAMA_TEST_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("LLAMA_TEST_SET"), "kept");
  EXPECT_STREQ(std::getenv("KARVELO_LOG"), "debug");
  EXPECT_EQ(std::getenv("LLAMA_TEST_PARENT"), nullptr);  // only the first file found
}

TEST_F(DotenvFileTest, AMalformedFileChangesNothing) {
  write(root_ / "child" / ".env", "LLAMA_TEST_PARTIAL=1\nnot a line\n");
  unsetenv("LLAMA_TEST_PARTIAL");
  EXPECT_FALSE(load_dotenv(root_ / "child").has_value());
  EXPECT_EQ(std::getenv("LLAMA_TEST_PARTIAL"), nullptr);
}

// A .env that someone else could have written (in a shared folder such as /tmp, or another
// user's) is passed over, and the search goes on to the parents.
TEST_F(DotenvFileTest, AFileOthersCouldHaveWrittenIsPassedOver) {
  namespace fs = std::filesystem;
  const fs::path child = root_ / "child";
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, static_cast<fs::perms>(01777));
  write(root_ / ".env", "LLAMA_TEST_ORIGIN=parent\n");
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
    write(child / ".env", "LLAMA_TEST_ORIGIN=child\n");
    fs::permissions(child / ".env", static_cast<fs::perms>(0644));
    c.arrange(child, shared);
    unsetenv("LLAMA_TEST_ORIGIN");
    load_dotenv(child);
    ASSERT_NE(std::getenv("LLAMA_TEST_ORIGIN"), nullptr);
    EXPECT_STREQ(std::getenv("LLAMA_TEST_ORIGIN"), c.origin);
  }
  // Another user's file, which only root can make here.
  if (::geteuid() == 0) {
    fs::permissions(child, static_cast<fs::perms>(0755));
    ASSERT_EQ(::chown((child / ".env").c_str(), 4242, 4242), 0);
    unsetenv("LLAMA_TEST_ORIGIN");
    EXPECT_EQ(load_dotenv(child), root_ / ".env");
    EXPECT_STREQ(std::getenv("LLAMA_TEST_ORIGIN"), "parent");
  }
}

// A file sets only the variables of this program's peers and languages and of the model
// runtime; every other one, through which a folder's file would reach code or secrets, stays
// as the environment has it, with one line naming it.
TEST_F(DotenvFileTest, AFileSetsOnlyTheVariablesOfPeersLanguagesAndTheRuntime) {
  struct Case {
    const char* name;
    bool set;
  };
  const Case cases[] = {
      {"HF_ENDPOINT", true},
      {"HF_TOKEN", true},
      {"MODELSCOPE_ENDPOINT", true},
      {"https_proxy", true},
      {"ALL_PROXY", true},
      {"no_proxy", true},
      {"NO_PROXY", true},
      {"LANGUAGE", true},
      {"LC_ALL", true},
      {"LANG", true},
      {"GGML_VK_VISIBLE_DEVICES", true},
      {"LLAMA_ARG_THREADS", true},
      {"CUDA_VISIBLE_DEVICES", true},
      {"GIO_LAUNCH_DESKTOP", false},  // runs the folder's program when a link opens
      {"XDG_CONFIG_HOME", false},     // gtk-3.0/settings.ini may name modules to load
      {"XDG_DATA_DIRS", false},       // the default https handler
      {"SSLKEYLOGFILE", false},       // the TLS secrets of the hub traffic
      {"LD_PRELOAD", false},
      {"LD_BIND_NOW", false},
      {"GCONV_PATH", false},
      {"GTK_MODULES", false},
      {"GGML_BACKEND_PATH", false},  // a backend library to load
      {"KARVELO_LOG", false},
  };
  // The test process's own values of these names, given back at the end.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  std::string text;
  for (const Case& c : cases) {
    const char* value = std::getenv(c.name);
    saved.emplace_back(c.name, value ? std::optional<std::string>(value) : std::nullopt);
    unsetenv(c.name);
    text += std::string(c.name) + "=from-file\n";
  }
  write(root_ / "child" / ".env", text);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load_dotenv(root_ / "child"), root_ / "child" / ".env");
  const std::string said = ::testing::internal::GetCapturedStderr();
  std::size_t skipped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* value = std::getenv(c.name);
    if (c.set) {
      EXPECT_STREQ(value, "from-file");
    } else {
      ++skipped;
      EXPECT_EQ(value, nullptr);
      EXPECT_NE(said.find(": skipped " + std::string(c.name) + ","), std::string::npos) << said;
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(said, '\n')), skipped) << said;
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

}  // namespace
}  // namespace karvelo::app
