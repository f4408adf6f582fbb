// Compares the encoder with the npm package tiktoken on generated texts: oracle.mjs draws
// them from fixed seeds and writes tiktoken's tokens, which this test reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tokenizer/encoder.h"

namespace karvelo::tokenizer {
namespace {

// Runs a Node script that writes a binary file of cases, parses that file completely, then encodes
// each text again and compares both the token list and the separately computed count. A record is
// a name, a text and a token list, each led by a 32-bit length, with nothing between records, so
// one misread length shifts all that follows.
struct OracleCase {
  std::string name;
  std::string text;
  std::vector<std::uint32_t> tokens;
};

// Reads the records of oracle.mjs; answers false if the data ends inside one.
bool read_cases(const std::string& data, std::vector<OracleCase>& cases) {
  std::size_t position = 0;
  const auto read_u32 = [&](std::uint32_t& value) {
    // `position` never passes data.size(), so this unsigned subtraction cannot wrap.
    if (data.size() - position < 4) return false;
    value = 0;
    // Starting at the highest byte makes the read little-endian on any host: 02 01 00 00 gives
    // 258.
    for (int i = 3; i >= 0; --i)
      value = value << 8 | static_cast<unsigned char>(data[position + i]);
    position += 4;
    return true;
  };
  const auto read_bytes = [&](std::string& bytes) {
    std::uint32_t length = 0;
    if (!read_u32(length) || data.size() - position < length) return false;
    bytes = data.substr(position, length);
    position += length;
    return true;
  };
  while (position < data.size()) {
    OracleCase test;
    std::uint32_t count = 0;
    if (!read_bytes(test.name) || !read_bytes(test.text) || !read_u32(count)) return false;
    test.tokens.resize(count);
    for (std::uint32_t& token : test.tokens) {
      if (!read_u32(token)) return false;
    }
    cases.push_back(std::move(test));
  }
  return true;
}

TEST(EncoderOracle, GivesTheTokensOfTiktokenOnGeneratedTexts) {
  const karvelo::testing::TempFolder folder("karvelo-tokenizer-oracle");
  const std::filesystem::path output = folder / "cases";
  const std::string command = std::string("'") + KARVELO_NODE + "' '" + KARVELO_ORACLE_SCRIPT +
                              "' '" + output.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(output, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  file.close();

  std::vector<OracleCase> cases;
  ASSERT_TRUE(read_cases(data, cases)) << "oracle.mjs wrote a truncated file";
  // Empty data parses successfully into no cases, and the loop would then pass without comparing
  // anything.
  ASSERT_FALSE(cases.empty());
  int failures = 0;
  for (const OracleCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::vector<std::uint32_t> tokens = encode(test.text);
    EXPECT_EQ(tokens, test.tokens);
    EXPECT_EQ(count_tokens(test.text), test.tokens.size());
    // EXPECT_EQ has already recorded the difference; this only bounds the output. A mismatch in
    // count_tokens alone does not count towards the ten.
    if (tokens != test.tokens && ++failures == 10) FAIL() << "stopping after 10 differences";
  }
}

}  // namespace
}  // namespace karvelo::tokenizer
