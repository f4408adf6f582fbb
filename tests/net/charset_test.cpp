// The label table and the decoders against Node's own TextDecoder (charset_oracle.mjs), and
// what Node does not decode: the windows-1252 bytes 0x80-0x9F (Node 20 reads them as
// ISO-8859-1), the replacement and x-user-defined encodings, and byte-order-mark precedence.
#include "net/charset.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "json/utf8.h"
#include "net/charset_decode.h"
#include "net/oracle_records.h"

namespace karvelo::net {
namespace {

using namespace std::string_view_literals;

// Checks encoding labels and decoders in two ways: against Node, and against tables written by
// hand where Node differs. The oracle tests gather records of a label and bytes, send them as one
// batch, and match the answers by index; an answer holds the encoding's name, with a leading "!"
// when Node cannot decode it, and the decoded text. Samples leave out or replace bytes on which
// Node is known to differ, and the Deviations test covers such places with fixed code points.
// lower() folds ASCII letters only, to compare our names with Node's lower-case ones.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Callers must check that the number of answers equals the number of inputs before they index
// them. KARVELO_NET_TESTS has to be a string literal, as it is joined to the script's name at
// compile time.
std::vector<testing::OracleRecord> run_charset_oracle(
    const std::vector<testing::OracleRecord>& input) {
  return testing::run_oracle(KARVELO_NET_TESTS "/charset_oracle.mjs", 2, &input);
}

TEST(CharsetOracle, EveryLabelNamesTheEncodingThatNodeNames) {
  std::vector<testing::OracleRecord> input;
  std::vector<Encoding> expected;
  for (const EncodingLabel& entry : encoding_labels()) {
    // Each label is tried as listed and again in capitals between ASCII whitespace, so utf-8 is
    // also sent as " \tUTF-8\n\f\r ". Both must name the same encoding.
    const std::string upper_spaced = " \t" + std::string(entry.label) + "\n\f\r ";
    for (std::string label : {std::string(entry.label), upper_spaced}) {
      if (label != entry.label) {
        for (char& c : label) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
      }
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
    // For these three the label is known but Node has no decoder, so its answer carries the "!"
    // although our lookup must succeed.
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
    // Node's answer picks the branch. "utf8 " loses its trailing space and names an encoding, so
    // ours must agree; a vertical tab is not trimmed, so "\vutf-8" names none.
    if (records[i][0].starts_with("!")) {
      EXPECT_FALSE(encoding.has_value()) << encoding_name(*encoding);
    } else {
      ASSERT_TRUE(encoding.has_value());
      EXPECT_EQ(lower(encoding_name(*encoding)), records[i][0]);
    }
  }
}

// Byte strings that reach every path of the decoders: every byte, lead and trail pairs of
// the multi-byte encodings, escapes, four-byte forms, cut-off characters and random bytes.
std::vector<std::string> samples(Encoding encoding) {
  std::vector<std::string> out;
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  out.push_back(every_byte);
  // Node 20 carries ICU 78, this system ICU 72, whose CJK tables differ in rare and
  // private-use characters: random bytes and the full pair sweep are compared for the
  // table-driven encodings only.
  const bool multi_byte = encoding >= Encoding::kGbk && encoding <= Encoding::kEucKr;
  // Each high byte is followed by trail bytes at the edges of common trail ranges. The 'a' after a
  // pair shows whether a bad pair swallows the byte behind it.
  std::string pairs;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int trail : {0x30, 0x39, 0x40, 0x5C, 0x7E, 0x7F, 0x80, 0xA0, 0xA1, 0xB0, 0xFE, 0xFF}) {
      pairs += static_cast<char>(lead);
      pairs += static_cast<char>(trail);
      pairs += 'a';
    }
  }
  // multi_byte is a range test on the enum, so it holds only while the multi-byte encodings stand
  // together from kGbk to kEucKr.
  if (!multi_byte) out.push_back(pairs);
  // A fixed seed for each encoding makes a failing sample come back on the next run.
  std::uint32_t seed = 12345 + static_cast<std::uint32_t>(encoding);
  for (int sample = 0; sample < (multi_byte ? 0 : 4); ++sample) {
    std::string random;
    for (int i = 0; i < 600; ++i) {
      seed = seed * 1664525 + 1013904223;
      // The top byte is used because the low bits of such a generator repeat after short periods.
      random += static_cast<char>(seed >> 24);
    }
    out.push_back(random);
  }
  // For UTF-8 the list has an overlong form (C0 80), a surrogate (ED A0 80), a value past U+10FFFF
  // (F4 90 80 80) and cut-off characters. For gb18030, E3 32 9A 35 is the last code point and E3
  // 32 9A 36 lies just beyond it. The entries with 1B are ISO-2022-JP escapes, whole, cut short or
  // with nothing between them.
  for (const char* text : {
           "",
           "a",
           "\xC0\x80",
           "\xED\xA0\x80",
           "\xF0\x9F\x98",
           "\xE2\x82",
           "a\xF4\x90\x80\x80",
           "\xF0\x9F\x98\x80",
           "\xEF\xBB\xBFx",
           "\xE4\xB8\xAD\xE6\x96\x87",
           "\x81\x30\x81\x30",
           "\x84\x31\xA4\x39",
           "\x90\x30\x81\x30",
           "\xE3\x32\x9A\x35",
           "\xE3\x32\x9A\x36",
           "\x81\x30\x81",
           "\x81\x30",
           "\x81",
           "\xA1\xA1",
           "\xA4\xA4",
           "\x8E\xA1",
           "\x8F\xA2\xAF",
           "\x1B$B\x30\x21\x1B(B",
           "\x1B(J\x5C\x7E",
           "\x1B(I\x21",
           "\x1B$B\x30",
           "\x1B$",
           "\x1B$B\x1B(B",
           "\x1B(B\x1B(Ba",
           "\x82\xA0",
           "\x88\x62\x88\x64",
           "\xFA\x40",
           "\xC8\xA1\xB0\xA1",
           "\x00\xD8"
           "a\x00",
           "\x3D\xD8\x00\xDE",
           "\x00\xDC\x41\x00",
           "\xFF\xFE\x41",
       }) {
    out.emplace_back(text, std::char_traits<char>::length(text) + (text[0] == '\0' ? 0 : 0));
  }
  // Bytes that Node 20 decodes otherwise than the standard; Deviations checks them.
  const auto replace_bytes = [&out](auto is_deviant) {
    for (std::string& sample : out) {
      for (char& c : sample) {
        // The cast matters where char is signed: a byte such as 0x80 would be negative there and
        // fail the range tests below.
        if (is_deviant(static_cast<unsigned char>(c))) c = 'x';
      }
    }
  };
  if (encoding == Encoding::kWindows1252) {
    // The literal is split because a hex escape takes in each hex digit that follows: "\xFEA"
    // would be read as one escape.
    std::erase(out, std::string("\xFF\xFE"
                                "A"));  // Node drops this mark as if UTF-16
    replace_bytes([](unsigned char c) { return c >= 0x80 && c <= 0x9F; });
  } else if (encoding == Encoding::kIbm866 || encoding == Encoding::kShiftJis) {
    replace_bytes([](unsigned char c) { return c == 0x1A || c == 0x1C || c == 0x7F || c == 0x80; });
  } else if (encoding == Encoding::kKoi8U) {
    replace_bytes([](unsigned char c) { return c == 0xAE || c == 0xBE; });
  }
  return out;
}

TEST(CharsetOracle, DecodesAsNodeDoes) {
  std::vector<testing::OracleRecord> input;
  std::vector<Encoding> encodings;
  // Only neighbouring labels are compared, so an encoding is decoded once as long as its labels
  // stand together in the table.
  std::optional<Encoding> previous;
  for (const EncodingLabel& entry : encoding_labels()) {
    // Node decodes neither of the first two and lacks ISO-8859-16; it decodes GBK without
    // the four-byte forms that the standard's GBK shares with gb18030, Big5 without HKSCS,
    // and EUC-KR without the unified Hangul of code page 949 (Deviations checks them).
    if (entry.encoding == previous || entry.encoding == Encoding::kReplacement ||
        entry.encoding == Encoding::kXUserDefined || entry.encoding == Encoding::kIso8859_16 ||
        entry.encoding == Encoding::kGbk || entry.encoding == Encoding::kBig5 ||
        entry.encoding == Encoding::kEucKr) {
      continue;
    }
    previous = entry.encoding;
    // The loop keeps the returned vector alive until it ends, so its strings can be moved out
    // instead of copied.
    for (std::string& sample : samples(entry.encoding)) {
      input.push_back({std::string(entry.label), std::move(sample)});
      encodings.push_back(entry.encoding);
    }
  }
  const auto records = run_charset_oracle(input);
  ASSERT_EQ(records.size(), input.size());
  int failures = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const std::string decoded = decode_without_bom(input[i][1], encodings[i]);
    const std::string& expected = records[i][1];
    if (decoded == expected) continue;
    std::size_t at = 0;
    while (at < decoded.size() && at < expected.size() && decoded[at] == expected[at]) ++at;
    // The excerpt starts 8 bytes before the first difference, so a difference at byte 20 shows
    // bytes 12 to 35. Below 8 the unsigned subtraction would wrap, hence the 0.
    const std::size_t from = at < 8 ? 0 : at - 8;
    ADD_FAILURE() << encoding_name(encodings[i]) << " sample " << i << " of "
                  << ::testing::PrintToString(input[i][1].substr(0, 24)) << ": differs at byte "
                  << at << ": ours " << ::testing::PrintToString(decoded.substr(from, 24))
                  << ", Node's " << ::testing::PrintToString(expected.substr(from, 24));
    // ADD_FAILURE lets the loop go on, while FAIL leaves the test; one wrong table could otherwise
    // report a great many samples.
    if (++failures == 30) FAIL() << "stopping after 30 differences";
  }
}

std::string utf8_of(char32_t code_point) {
  std::string out;
  json::append_utf8(out, code_point);
  return out;
}

// Where Node 20 is no oracle: it decodes windows-1252 and its labels as ISO-8859-1, ASCII
// controls of IBM866 and Shift_JIS and two KOI8-U letters as ICU's IBM tables do, lacks
// ISO-8859-16, and reads GBK, Big5 and EUC-KR with narrower tables than the standard's.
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
    ASSERT_EQ(encoding, Encoding::kWindows1252);
    for (int byte = 0x80; byte < 0xA0; ++byte) {
      // The table starts at byte 0x80: that byte gives kC1[0], U+20AC, and 0x9F gives kC1[31],
      // U+0178.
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
  for (const auto& test : kCases) {
    EXPECT_EQ(decode_text(std::string(1, static_cast<char>(test.byte)), test.encoding),
              utf8_of(test.code_point))
        << encoding_name(test.encoding) << " byte " << int{test.byte};
  }
  // Rows mix valid and broken sequences to show how many bytes each result uses. In GBK, 80 gives
  // U+20AC and the four bytes 81 30 81 30 give U+0080. In Big5, 88 62 gives two code points. In
  // EUC-KR, 80 is no lead byte and C9 A1 has no character, so three bytes give two U+FFFD.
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
  // Input that is not empty gives a single U+FFFD, whatever its length. In x-user-defined, bytes
  // from 0x80 map to U+F780 upward, so 0xFF becomes U+F7FF.
  EXPECT_EQ(decode_text("abc\x80", Encoding::kReplacement), "\xEF\xBF\xBD");
  EXPECT_EQ(encoding_for_label("ISO-2022-KR"), Encoding::kReplacement);
  EXPECT_EQ(decode_text("a\x80\xFF", Encoding::kXUserDefined), "a\xEF\x9E\x80\xEF\x9F\xBF");
}

// A complete mark overrides the encoding passed in, even kReplacement, and is removed. Just one is
// removed: a second UTF-8 mark stays in the text. A cut mark is ordinary input, so EF BB gives
// U+FFFD in UTF-8 and a lone FF gives U+00FF in windows-1252. Rows with a zero byte need the sv
// suffix, since a length taken from a plain literal ends at the first zero.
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
