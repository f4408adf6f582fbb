// Tests of the p50k_base encoder: tokens against the npm package tiktoken, ill-formed input,
// megabyte pieces and concurrent use of the shared encoder.
#include "tokenizer/encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/utf8.h"
#include "tokenizer/p50k_data.h"

namespace karvelo::tokenizer {
namespace {

// The bytes of each rank, read back from the compiled-in table.
const std::vector<std::string>& token_texts() {
  // Built once, on first use, and indexed by rank; ranks that neither a run nor a special token
  // covers stay empty strings.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> result;
    // The view is eaten from the front across all runs, so the runs must be walked in table order
    // for ranks and bytes to stay matched.
    std::string_view bytes = p50k::kTokenBytes;
    for (const p50k::RankRun& run : p50k::kRankRuns) {
      for (std::uint32_t rank = run.first; rank < run.first + run.count; ++rank) {
        // Each record is a length byte and then the token's bytes: 3, 'a', 'b', 'c' gives "abc"
        // and removes 4 bytes. The cast keeps lengths above 127 from turning negative where char
        // is signed.
        const auto length = static_cast<unsigned char>(bytes[0]);
        if (result.size() <= rank) result.resize(rank + 1);
        result[rank] = std::string(bytes.substr(1, length));
        bytes.remove_prefix(1 + length);
      }
    }
    // Special tokens carry their own text and rank, apart from the byte records.
    for (const p50k::SpecialToken& special : p50k::kSpecialTokens) {
      if (result.size() <= special.rank) result.resize(special.rank + 1);
      result[special.rank] = std::string(special.text);
    }
    return result;
  }();
  return texts;
}

std::string decode(const std::vector<std::uint32_t>& tokens) {
  std::string text;
  // Joins bytes, not characters, so a character split over several tokens comes out whole. A token
  // past the end of the table throws through at().
  for (const std::uint32_t token : tokens) text += token_texts().at(token);
  return text;
}

// `name` labels the case in a failure's trace; `tokens` is the full expected list, whose size is
// also the expected count.
struct TokenCase {
  const char* name;
  std::string_view text;
  std::vector<std::uint32_t> tokens;
};

// Printed by tests/tokenizer/expectations.mjs with the pinned tiktoken, special tokens
// allowed; the ill-formed byte strings were decoded by TextDecoder (BOM kept) before tiktoken
// saw them.
const TokenCase kTokenCases[] = {
    {"empty", "", {}},
    {"ascii", "Hello, world! This is a test.", {15496, 11, 995, 0, 770, 318, 257, 1332, 13}},
    {"contractions",
     "I'm sure they'll say it's what we'd've DONE'S",
     {40, 1101, 1654, 484, 1183, 910, 340, 338, 644, 356, 1549, 1053, 360, 11651, 6, 50}},
    {"spaces and newlines",
     "  leading\n\n\ttabs   and  \r\n trailing   ",
     {220, 3756, 628, 197, 8658, 82, 50257, 290, 50257, 201, 198, 25462, 50258}},
    {"only spaces", "          ", {50265}},
    {"code",
     "int main() {\n    return std::max(a, b) + 42;\n}\n",
     {600, 1388, 3419, 1391, 198,  50258, 1441, 14367, 3712, 9806, 7,
      64,  11,   275,  8,    1343, 5433,  26,   198,   92,   198}},
    {"digits",
     "1234567890 3.14159 ٣٤٥",
     {10163, 2231, 30924, 3829, 513, 13, 1415, 19707, 18923, 96, 149, 97, 149, 98}},
    {"cjk",
     "你好，世界。日本語のテキスト。한국어",
     {19526, 254,   25001, 121,   171, 120,   234, 10310, 244,   45911, 234,
      16764, 33768, 98,    17312, 105, 45739, 252, 5641,  24336, 25084, 43302,
      16764, 47991, 250,   166,   113, 255,   168, 244,   112}},
    {"emoji",
     "👍🏽 family: 👨\xe2\x80\x8d👩\xe2\x80\x8d👧\xe2\x80\x8d👦!",
     {41840, 235, 8582, 237, 121,   1641, 25,  50169, 101,   447, 235,
      41840, 102, 447,  235, 41840, 100,  447, 235,   41840, 99,  0}},
    {"special alone", "<|endoftext|>", {50256}},
    {"specials around text",
     " <|endoftext|><|endoftext|>a <|endoftext|>  \n",
     {220, 50256, 50256, 64, 220, 50256, 50257, 198}},
    {"special look-alikes",
     "<|endoftext| <|EndOfText|> <|endoftext|",
     {27, 91, 437, 1659, 5239, 91, 1279, 91, 12915, 5189, 8206, 91, 29, 1279, 91, 437, 1659, 5239,
      91}},
    {"white space as Rust reads it",
     "x \xe1\xa0\x8ey \xc2\x85z\xe3\x80\x80",
     {87, 28053, 254, 236, 88, 220, 126, 227, 89, 5099, 222}},
    {"mix",
     "Résumé: 42 ✓ — 東京 <|endoftext|> fn(x) => x ** 2; // done 🎉\n",
     {49,    2634, 16345, 2634, 25,   5433, 24762, 851, 10545, 251,  109,  12859, 105, 220, 50256,
      24714, 7,    87,    8,    5218, 2124, 12429, 362, 26,    3373, 1760, 12520, 236, 231, 198}},
    {"ill-formed lead bytes", "\xff\x66\xfe", {4210, 69, 4210}},
    {"truncated sequence", "\x61\x62\x63\xe2\x82", {39305, 4210}},
    {"encoded surrogate", "\xed\xa0\x80", {48585}},
    {"overlong slash", "\xc0\xaf", {6353}},
    {"truncated before special",
     "\xf0\x9f\x3c\x7c\x65\x6e\x64\x6f\x66\x74\x65\x78\x74\x7c\x3e",
     {4210, 50256}},
};

TEST(Encoder, GivesTheTokensOfTiktoken) {
  for (const TokenCase& test : kTokenCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(encode(test.text), test.tokens);
    // Counting is a call of its own, so it is held to the same list as encoding.
    EXPECT_EQ(count_tokens(test.text), test.tokens.size());
  }
}

TEST(Encoder, CountsLongRunsOfOneCharacterAsTiktoken) {
  struct Run {
    std::string_view character;
    std::size_t length;
    std::size_t tokens;  // from tests/tokenizer/expectations.mjs
  };
  // `length` counts characters, not bytes: 1000 of "語" are 3000 bytes and two tokens each, while
  // 1000 spaces in 62 tokens means an average of over 16 spaces a token.
  const Run kRuns[] = {
      {"a", 1000, 250}, {" ", 1000, 62}, {"7", 1000, 500}, {"!", 1000, 125}, {"語", 1000, 2000}};
  for (const Run& run : kRuns) {
    SCOPED_TRACE(run.character);
    std::string text;
    for (std::size_t i = 0; i < run.length; ++i) text += run.character;
    EXPECT_EQ(count_tokens(text), run.tokens);
    // A right count could still hide wrong tokens; spelling the text back rules out those that
    // change its bytes.
    EXPECT_EQ(decode(encode(text)), text);
  }
}

// One piece of a megabyte: the merge must finish (a quadratic one would not within the test's
// time-out) and its tokens must spell the piece exactly.
TEST(Encoder, EncodesMegabytePiecesLosslessly) {
  constexpr std::size_t kMegabyte = 1 << 20;
  // A fixed seed, and the standard fixes what mt19937 yields, so every run gets the same letters.
  std::mt19937 random(7);
  std::string letters(kMegabyte, 'x');
  for (char& c : letters) c = "etaoinshrdlu"[random() % 12];
  // Two pieces of one repeated byte, where equal pairs tie everywhere, and one of mixed letters,
  // where the ranks vary.
  const std::string kPieces[] = {std::string(kMegabyte, 'a'), std::string(kMegabyte, ' '), letters};
  for (const std::string& piece : kPieces) {
    // Only the first 8 bytes, so that a failure's trace does not carry the whole megabyte.
    SCOPED_TRACE(piece.substr(0, 8));
    const std::vector<std::uint32_t> tokens = encode(piece);
    EXPECT_EQ(decode(tokens), piece);
    EXPECT_EQ(count_tokens(piece), tokens.size());
  }
}

// Arbitrary bytes are read as their TextDecoder repair, never rejected.
TEST(Encoder, ReadsArbitraryBytesAsTheirRepair) {
  std::mt19937 random(11);
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 0 to 63, so empty input is among them.
    std::string bytes(random() % 64, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    const std::string repaired = json::repair_utf8(bytes);
    // Stops the test here, since the comparisons below mean something only when the repair is
    // well-formed.
    ASSERT_FALSE(json::find_utf8_fault(repaired).has_value());
    const std::vector<std::uint32_t> tokens = encode(bytes);
    EXPECT_EQ(tokens, encode(repaired));
    // Decoding gives the repair, not the input: a lone 0xFF comes back as U+FFFD, the three bytes
    // EF BF BD.
    EXPECT_EQ(decode(tokens), repaired);
  }
}

TEST(Encoder, SharedEncoderServesThreadsAtOnce) {
  const std::string texts[] = {"Hello, world! <|endoftext|> 你好", std::string(5000, 'z'),
                               "int main() {\n  return 0;\n}\n"};
  // Worked out on this thread before the others start, then only read by them, so it needs no
  // lock.
  std::vector<std::vector<std::uint32_t>> expected;
  for (const std::string& text : texts) expected.push_back(encode(text));

  // One row for each thread: vector<bool> packs its flags into shared words, so threads writing to
  // a single row would race even on different flags.
  std::vector<std::vector<bool>> same(4, std::vector<bool>(std::size(texts), true));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < same.size(); ++t) {
    // `t` is copied because the loop changes it while the threads run; the rest is captured by
    // reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < std::size(texts); ++i) {
          if (encode(texts[i]) != expected[i]) same[t][i] = false;
        }
      }
    });
  }
  // The rows may be read only after every join, which makes the threads' writes visible here.
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<bool>& row : same) {
    for (const bool ok : row) EXPECT_TRUE(ok);
  }
  // Two calls must give the same address, so there is one encoder and not one for each call.
  EXPECT_EQ(&count_token_encoder(), &count_token_encoder());
}

}  // namespace
}  // namespace karvelo::tokenizer
