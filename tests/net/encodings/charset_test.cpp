// The label table and the UTF-8 and UTF-16 decoders against Node's own TextDecoder
// (charset_oracle.mjs); the replacement and x-user-defined encodings, and byte-order-mark
// precedence. The legacy decoders are checked against the Encoding Standard's indexes in
// encoding_index_test.cpp.
#include "net/encodings/charset.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "json/utf8.h"
#include "net/encodings/charset_decode.h"
#include "net/oracle_records.h"

namespace karvelo::net {
namespace {

using namespace std::string_view_literals;

// Checks label lookup and Unicode decoding against Node, and the legacy encodings at chosen points
// against fixed code points. The oracle tests collect pairs of label and bytes, send them in one
// batch and compare the answers by index: the first field is the encoding's name, marked with "!"
// when Node cannot decode it, and the second is the decoded text. The remaining tests need no
// script and call decode_text, where a byte-order mark outranks the encoding asked for. lower()
// changes ASCII letters only and serves to compare names without regard to case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The answers carry no key of their own, so a caller relies on their order and first asserts that
// there are as many as inputs.
std::vector<testing::OracleRecord> run_charset_oracle(
    const std::vector<testing::OracleRecord>& input) {
  return testing::run_oracle(KARVELO_NET_TESTS "/charset_oracle.mjs", 2, &input);
}

TEST(CharsetOracle, EveryLabelNamesTheEncodingThatNodeNames) {
  std::vector<testing::OracleRecord> input;
  std::vector<Encoding> expected;
  for (const EncodingLabel& entry : encoding_labels()) {
    const std::string upper_spaced = " \t" + std::string(entry.label) + "\n\f\r ";
    for (std::string label : {std::string(entry.label), upper_spaced}) {
      // The plain copy equals the listed label and is left alone; the padded copy differs and is
      // put in capitals, which tests trimming and case folding together.
      if (label != entry.label) {
        for (char& c : label) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
      }
      // The bytes are empty because this test uses just the name in the answer.
      input.push_back({label, ""});
      expected.push_back(entry.encoding);
    }
  }
  const auto records = run_charset_oracle(input);
  ASSERT_EQ(records.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    SCOPED_TRACE("label \"" + input[i][0] + "\"");
    const std::optional<Encoding> encoding = encoding_for_label(input[i][0]);
    ASSERT_TRUE(encoding.has_value());
    EXPECT_EQ(*encoding, expected[i]);
    const std::string name = lower(encoding_name(*encoding));
    // A label Node cannot decode is still one we must know: the lookup has to succeed while Node's
    // answer has the "!".
    const bool node_decodes = *encoding != Encoding::kReplacement &&
                              *encoding != Encoding::kXUserDefined &&
                              *encoding != Encoding::kIso8859_16;
    EXPECT_EQ(records[i][0], node_decodes ? name : "!" + name);
  }
}

TEST(CharsetOracle, UnlistedLabelsNameNoEncoding) {
  const std::vector<testing::OracleRecord> input = {
      {"utf-7", ""},       {"latin-1", ""},         {"", ""},
      {"utf8 ", "x"},      {"u tf-8", ""},          {"ucs-4", ""},
      {"iso-8859-12", ""}, {"x-user-defined2", ""}, {"\vutf-8", ""},
  };
  const auto records = run_charset_oracle(input);
  ASSERT_EQ(records.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    SCOPED_TRACE("label \"" + input[i][0] + "\"");
    const std::optional<Encoding> encoding = encoding_for_label(input[i][0]);
    // The expectation comes from Node, not from the list: "utf8 " is a known label once its space
    // is trimmed and takes the other branch. The name streamed here is read only when the check
    // fails, which is when an encoding is present.
    if (records[i][0].starts_with("!")) {
      EXPECT_FALSE(encoding.has_value()) << encoding_name(*encoding);
    } else {
      ASSERT_TRUE(encoding.has_value());
      EXPECT_EQ(lower(encoding_name(*encoding)), records[i][0]);
    }
  }
}

// Byte strings that reach every path of the UTF-8 and UTF-16 decoders: every byte, cut-off
// characters, overlong forms, surrogates and byte-order marks.
std::vector<std::string> unicode_samples() {
  std::vector<std::string> out;
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  out.push_back(every_byte);
  // The seed is constant, so the three encodings get the same random strings on each run. The
  // arithmetic wraps at 32 bits by design, and the high byte is the best mixed one.
  std::uint32_t seed = 12345;
  for (int sample = 0; sample < 4; ++sample) {
    std::string random;
    for (int i = 0; i < 600; ++i) {
      seed = seed * 1664525 + 1013904223;
      random += static_cast<char>(seed >> 24);
    }
    out.push_back(random);
  }
  // The sv suffix keeps zero bytes, which UTF-16 samples need: 00 DC 41 00 stays four bytes, in
  // little-endian a lone low surrogate and then A. 3D D8 00 DE is the pair for U+1F600, and 3D D8
  // 41 ends with half a unit after a high surrogate. One literal is split before its a, which
  // would otherwise join the hex escape.
  for (std::string_view text : {
           ""sv,
           "a"sv,
           "\xC0\x80"sv,
           "\xED\xA0\x80"sv,
           "\xF0\x9F\x98"sv,
           "\xE2\x82"sv,
           "a\xF4\x90\x80\x80"sv,
           "\xF0\x9F\x98\x80"sv,
           "\xEF\xBB\xBFx"sv,
           "\xE4\xB8\xAD\xE6\x96\x87"sv,
           "\x00\xD8"
           "a\x00"sv,
           "\x3D\xD8\x00\xDE"sv,
           "\x00\xDC\x41\x00"sv,
           "\x3D\xD8\x41"sv,
           "\xD8\x3D\x41"sv,
           "\x3D\xD8\x3D\xD8"sv,
           "\xFF\xFE\x41"sv,
       }) {
    out.emplace_back(text);
  }
  return out;
}

// Node's UTF-8 and UTF-16 decoders are its own code; its legacy decoders follow ICU's tables,
// which differ from the standard's indexes, so those are checked against the indexes below.
TEST(CharsetOracle, DecodesUnicodeAsNodeDoes) {
  std::vector<testing::OracleRecord> input;
  std::vector<Encoding> encodings;
  for (const Encoding encoding : {Encoding::kUtf8, Encoding::kUtf16Be, Encoding::kUtf16Le}) {
    for (std::string& sample : unicode_samples()) {
      // The encoding's name is sent as the label, so it must itself be a label Node accepts. Each
      // string goes to the three decoders in turn, which makes valid UTF-8 serve as odd or broken
      // UTF-16 too.
      input.push_back({std::string(encoding_name(encoding)), std::move(sample)});
      encodings.push_back(encoding);
    }
  }
  const auto records = run_charset_oracle(input);
  ASSERT_EQ(records.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    EXPECT_EQ(decode_without_bom(input[i][1], encodings[i]), records[i][1])
        << encoding_name(encodings[i]) << " " << ::testing::PrintToString(input[i][1]);
  }
}

std::string utf8_of(char32_t code_point) {
  std::string out;
  json::append_utf8(out, code_point);
  return out;
}

// Places where other decoders commonly differ from the standard: windows-1252 under the labels
// of ISO-8859-1 and ASCII, the ASCII controls of IBM866 and Shift_JIS, KOI8-U's Belarusian
// letters, ISO-8859-16, GBK's four-byte forms, Big5's HKSCS and EUC-KR's unified Hangul.
TEST(Charset, Deviations) {
  // The standard's windows-1252 for 0x80-0x9F; the five unassigned bytes are C1 controls.
  constexpr char32_t kC1[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
  };
  for (const char* label : {"windows-1252", "latin1", "ISO-8859-1", " us-ascii ", "ascii"}) {
    SCOPED_TRACE(label);
    const std::optional<Encoding> encoding = encoding_for_label(label);
    // This must stop the test on a mismatch, because the loop below dereferences the optional.
    ASSERT_EQ(encoding, Encoding::kWindows1252);
    for (int byte = 0x80; byte < 0xA0; ++byte) {
      EXPECT_EQ(decode_text(std::string(1, static_cast<char>(byte)), *encoding),
                utf8_of(kC1[byte - 0x80]))
          << "byte " << byte;
    }
  }
  const struct {
    Encoding encoding;
    unsigned char byte;
    char32_t code_point;
  } kCases[] = {
      {Encoding::kIbm866, 0x1A, 0x1A},       {Encoding::kIbm866, 0x1C, 0x1C},
      {Encoding::kIbm866, 0x7F, 0x7F},       {Encoding::kIbm866, 0x80, 0x0410},
      {Encoding::kKoi8U, 0xAE, 0x045E},      {Encoding::kKoi8U, 0xBE, 0x040E},
      {Encoding::kKoi8U, 0xA4, 0x0454},      {Encoding::kIso8859_16, 0x80, 0x0080},
      {Encoding::kIso8859_16, 0xA1, 0x0104}, {Encoding::kIso8859_16, 0xA4, 0x20AC},
      {Encoding::kIso8859_16, 0xA5, 0x201E}, {Encoding::kIso8859_16, 0xFF, 0x00FF},
      {Encoding::kIso8859_16, 0xDD, 0x0118},
  };
  // The byte is printed through int, since an unsigned char would be streamed as a character.
  for (const auto& test : kCases) {
    EXPECT_EQ(decode_text(std::string(1, static_cast<char>(test.byte)), test.encoding),
              utf8_of(test.code_point))
        << encoding_name(test.encoding) << " byte " << int{test.byte};
  }
  // The rows show where one character ends and the next begins. Shift_JIS reads 82 A0 as U+3042
  // and the single byte A1 as U+FF61. Big5 answers 80 with U+FFFD and goes on at A4 40. EUC-KR
  // makes one U+FFFD of 80 and one of the unassigned pair C9 A1.
  const struct {
    Encoding encoding;
    std::string_view bytes;
    std::u32string_view text;
  } kSequences[] = {
      {Encoding::kShiftJis, "\x1A\x1C\x7F\x80", U"\x1A\x1C\x7F\x80"},
      {Encoding::kShiftJis, "\x82\xA0\xA1", U"\x3042\xFF61"},
      {Encoding::kGbk, "\x80\x81\x30\x81\x30", U"\x20AC\x0080"},
      {Encoding::kGb18030, "\x84\x31\xA4\x39\xE3\x32\x9A\x35", U"\xFFFF\x10FFFF"},
      {Encoding::kBig5, "\x87\x40\xF9\xFE\xC6\xA1", U"\x43F0\xFFED\x2460"},
      {Encoding::kBig5, "\x88\x62\x88\x64\x88\xA3\x88\xA5",
       U"\x00CA\x0304\x00CA\x030C\x00EA\x0304\x00EA\x030C"},
      {Encoding::kBig5, "\x80\xA4\x40", U"\xFFFD\x4E00"},
      {Encoding::kEucKr, "\x81\x41\xB0\xA1", U"\xAC02\xAC00"},
      {Encoding::kEucKr, "\x80\xC9\xA1", U"\xFFFD\xFFFD"},
  };
  for (const auto& test : kSequences) {
    std::string expected;
    for (char32_t c : test.text) json::append_utf8(expected, c);
    EXPECT_EQ(decode_text(test.bytes, test.encoding), expected)
        << encoding_name(test.encoding) << " " << ::testing::PrintToString(test.bytes);
  }
}

TEST(Charset, ReplacementAndUserDefined) {
  EXPECT_EQ(decode_text("", Encoding::kReplacement), "");
  // Four bytes give one U+FFFD, not one for each byte, while empty input stays empty.
  EXPECT_EQ(decode_text("abc\x80", Encoding::kReplacement), "\xEF\xBF\xBD");
  EXPECT_EQ(encoding_for_label("ISO-2022-KR"), Encoding::kReplacement);
  // High bytes move to the private-use area: 0x80 becomes U+F780 and 0xFF becomes U+F7FF.
  EXPECT_EQ(decode_text("a\x80\xFF", Encoding::kXUserDefined), "a\xEF\x9E\x80\xEF\x9F\xBF");
}

// The encoding in a row is the one asked for, which a complete mark replaces: FF FE 41 00 is read
// as UTF-16LE although UTF-8 was passed. The mark is dropped from the text, but a second one after
// it is kept. FF alone or FF FF is no mark and decodes as windows-1252. C3 A9 without a mark
// becomes two characters there, while behind a UTF-8 mark it stays one.
TEST(Charset, AByteOrderMarkDecidesTheEncoding) {
  const struct {
    std::string_view bytes;
    Encoding encoding;
    std::string_view text;
  } kCases[] = {
      {"\xFF\xFE"
       "A\x00"sv,
       Encoding::kUtf8, "A"},
      {"\xFE\xFF\x00"
       "A"sv,
       Encoding::kWindows1252, "A"},
      {"\xEF\xBB\xBF\xC3\xA9", Encoding::kWindows1252, "\xC3\xA9"},
      {"\xEF\xBB\xBF", Encoding::kUtf16Le, ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", Encoding::kUtf8, "\xEF\xBB\xBF"},
      {"\xFF", Encoding::kWindows1252, "\xC3\xBF"},
      {"\xFF\xFF", Encoding::kWindows1252, "\xC3\xBF\xC3\xBF"},
      {"\xEF\xBB", Encoding::kUtf8, "\xEF\xBF\xBD"},
      {"\xFF\xFE", Encoding::kReplacement, ""},
      {"", Encoding::kUtf16Be, ""},
      {"\xC3\xA9", Encoding::kWindows1252, "\xC3\x83\xC2\xA9"},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(decode_text(test.bytes, test.encoding), test.text)
        << encoding_name(test.encoding) << " " << ::testing::PrintToString(test.bytes);
  }
}

}  // namespace
}  // namespace karvelo::net
