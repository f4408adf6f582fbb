// The .env reader: accepted forms, malformed files, and the rule that set variables win.
#include "app/dotenv.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace karvelo::app
