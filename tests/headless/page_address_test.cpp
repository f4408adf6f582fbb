// What a page-file path names against the page's token: the page's own file under the exact
// prefix, nothing for any other form of that prefix, a public file otherwise (under another
// token's prefix too, so an earlier run's address shows the page that refuses it).
#include "shell/headless/page_address.h"

#include <gtest/gtest.h>

#include <string>

namespace karvelo::shell {
namespace {

TEST(PageAddress, OnlyTheExactPrefixNamesThePagesOwnFiles) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::string prefix = page_prefix(token);
  EXPECT_EQ(prefix, "/token=" + token);
  using Kind = PageFilePath::Kind;
  struct Case {
    std::string path;
    Kind kind;
    std::string target;
  };
  const Case cases[] = {
      {prefix + "/", Kind::kPage, "/"},
      {prefix + "/assets/index.js", Kind::kPage, "/assets/index.js"},
      {prefix + "//x", Kind::kPage, "//x"},
      {"/", Kind::kPublic, "/"},
      {"", Kind::kPublic, ""},
      {"/assets/index.js", Kind::kPublic, "/assets/index.js"},
      {"/tokens/x", Kind::kPublic, "/tokens/x"},
      {"/x/token=" + token + "/", Kind::kPublic, "/x/token=" + token + "/"},
      {prefix + "x/", Kind::kPublic, "/"},
      {"/token=" + token.substr(1) + "/", Kind::kPublic, "/"},
      {"/token=" + std::string(32, '0') + "/assets/index.js", Kind::kPublic, "/assets/index.js"},
      {"/token=" + std::string(32, '0') + "//x", Kind::kPublic, "//x"},
      {"/token=/", Kind::kPublic, "/"},
      {prefix + "%2Fx/", Kind::kPublic, "/"},
      {prefix, Kind::kRefused, ""},
      {prefix + ".", Kind::kRefused, ""},
      {prefix + "%2F", Kind::kRefused, ""},
      {prefix + "\\x", Kind::kRefused, ""},
      {"/token=%30" + token.substr(1) + "/", Kind::kRefused, ""},
      {"/token=" + std::string(32, '0'), Kind::kRefused, ""},
      {"/token%3D" + token + "/", Kind::kRefused, ""},
      {"/%54OKEN=" + token + "/", Kind::kRefused, ""},
      {"token=" + token + "/", Kind::kRefused, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PageFilePath read = read_page_file_path(c.path, token);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.target, c.target);
  }
  // Without a token nothing is the page's.
  EXPECT_EQ(read_page_file_path("/token=/x", "").kind, Kind::kRefused);
}

}  // namespace
}  // namespace karvelo::shell
