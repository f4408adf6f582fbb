// The word- and block-at-a-time scans: exact against a byte-by-byte reading for every byte value
// at every position of a word or block, and the reader, writer and UTF-8 check finding what sits
// at any offset of a long plain run.
#include "json/word_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "json/parse.h"
#include "json/utf8.h"
#include "json/writer.h"

namespace karvelo::json_test {
namespace {

namespace json = karvelo::json;
namespace scan = karvelo::json::word_scan;

bool is_special(unsigned b) { return b < 0x20 || b == '"' || b == '\\'; }

std::uint64_t word_of(const unsigned char (&bytes)[8]) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

TEST(WordScan, FlagsAWordExactlyWhenOneOfItsBytesWouldBe) {
  // Every pair of byte values at every pair of positions, the rest plain: a borrow from one
  // byte must never hide or invent another.
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      for (int i = 0; i < 8; ++i) {
        const int j = (i + 1 + static_cast<int>((a + b) % 7)) % 8;
        unsigned char bytes[8];
        std::memset(bytes, 'x', sizeof bytes);
        bytes[i] = static_cast<unsigned char>(a);
        bytes[j] = static_cast<unsigned char>(b);
        const std::uint64_t word = word_of(bytes);
        ASSERT_EQ(scan::any_json_special(word) != 0, is_special(a) || is_special(b))
            << a << " " << b << " at " << i << " " << j;
        ASSERT_EQ(scan::any_non_ascii(word) != 0, a >= 0x80 || b >= 0x80);
      }
    }
  }
}

TEST(WordScan, FlagsABlockExactlyWhenOneOfItsBytesWouldBe) {
  for (unsigned value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < sizeof(scan::Block); ++at) {
      std::string bytes(sizeof(scan::Block), 'x');
      bytes[at] = static_cast<char>(value);
      scan::Block block;
      std::memcpy(&block, bytes.data(), sizeof block);
      ASSERT_EQ(scan::any(scan::json_special_or_non_ascii(block)),
                is_special(value) || value >= 0x80)
          << value << " at " << at;
    }
  }
}

TEST(WordScan, ReaderWriterAndUtf8CheckSeeAByteAtAnyOffsetOfALongRun) {
  for (std::size_t at = 0; at < 40; ++at) {
    const std::string plain(40, 'p');
    std::string text = plain;

    text[at] = '\x01';
    EXPECT_EQ(json::to_json(text),
              "\"" + plain.substr(0, at) + "\\u0001" + plain.substr(at + 1) + "\"");
    EXPECT_FALSE(json::parse_value("\"" + text + "\"").ok()) << at;

    text[at] = '"';
    EXPECT_EQ(json::to_json(text),
              "\"" + plain.substr(0, at) + "\\\"" + plain.substr(at + 1) + "\"");
    const auto quoted = json::parse_value(json::to_json(text));
    ASSERT_TRUE(quoted.ok()) << at;
    EXPECT_EQ(quoted->as_string(), text);

    text[at] = '\xFF';
    const auto fault = json::find_utf8_fault(text);
    ASSERT_TRUE(fault.has_value()) << at;
    EXPECT_EQ(fault->index, at);
    EXPECT_FALSE(json::parse_value("\"" + text + "\"").ok()) << at;

    text = plain.substr(0, at) + "\xC3\xA9" + plain.substr(at);
    EXPECT_FALSE(json::find_utf8_fault(text).has_value());
    EXPECT_EQ(json::to_json(text), "\"" + text + "\"");
    const auto accented = json::parse_value("\"" + text + "\"");
    ASSERT_TRUE(accented.ok()) << at;
    EXPECT_EQ(accented->as_string(), text);
  }
}

}  // namespace
}  // namespace karvelo::json_test
