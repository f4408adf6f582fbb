// The differential check against nlohmann-json on every input of the fuzz corpus, and on
// inputs built here around the edges where strict readers tend to differ.
#include "fuzz/differential.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::json_test {
namespace {

TEST(Differential, AgreesOnEveryCorpusInput) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KARVELO_JSON_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(differential_check(bytes.str()), "");
    ++count;
  }
  EXPECT_GT(count, 20u);
}

TEST(Differential, AgreesAroundTheEdges) {
  std::vector<std::string> inputs = {
      "1.7976931348623157e308",
      "1.7976931348623159e308",
      "-1.7976931348623157e308",
      "4.9e-324",
      "2e-324",
      "1e-99999999999",
      "0e99999999999",
      "123456789012345678901234567890",
      std::string(400, '9'),
      "[1e309]",
      "\"\\u0000\"",
      "\"\\uDBFF\\uDFFF\"",
      "\"\\uD800\\uD800\"",
      "{\"\":\"\"}",
      "[\"\x7F\"]",
      "\"\xF4\x8F\xBF\xBF\"",
      "\"\xF0\x8F\xBF\xBF\"",
      std::string("[\0]", 3),
      "[-]",
      "[--1]",
      "[1e+-1]",
      "{\"a\":1\n,\"b\":2\r}",
      "\t\n",
  };
  // Every single byte, alone and inside a string.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    for (std::string_view before : {"", "\"", "\"\\"}) {
      std::string input(before);
      input += c;
      if (!before.empty()) input += '"';
      inputs.push_back(std::move(input));
    }
  }
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(differential_check(input), "");
  }
}

}  // namespace
}  // namespace karvelo::json_test
