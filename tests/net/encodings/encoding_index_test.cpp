// The legacy decoders against the Encoding Standard's index tables, read at test time straight
// from the npm package that the build generates its compiled-in tables from
// (encoding_index_oracle.mjs): every pointer of every index through each decoder that reads
// it, an ASCII byte after a pair that the index has nothing for kept as itself, the gb18030
// ranges, and the places where ICU's tables differ from the standard's.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/utf8.h"
#include "net/encodings/charset.h"
#include "net/encodings/charset_decode.h"
#include "net/oracle_records.h"

namespace karvelo::net {
namespace {

using namespace std::string_view_literals;
using Index = std::vector<char32_t>;

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

const std::map<std::string, Index, std::less<>>& indexes() {
  static const auto loaded = [] {
    std::map<std::string, Index, std::less<>> out;
    for (const auto& record :
         testing::run_oracle(KARVELO_NET_TESTS "/encoding_index_oracle.mjs", 2)) {
      Index values(record[1].size() / 4);
      for (std::size_t i = 0; i < values.size(); ++i) {
        for (int byte = 3; byte >= 0; --byte) {
          values[i] = values[i] << 8 | static_cast<unsigned char>(record[1][i * 4 + byte]);
        }
      }
      out.emplace(record[0], std::move(values));
    }
    return out;
  }();
  return loaded;
}

// The named index; empty, after a failure, when the package has no such index.
const Index& index_named(std::string_view name) {
  static const Index kNone;
  const auto found = indexes().find(name);
  if (found != indexes().end()) return found->second;
  ADD_FAILURE() << "the package has no index " << name;
  return kNone;
}

std::string utf8_of(char32_t code_point) {
  std::string out;
  json::append_utf8(out, code_point);
  return out;
}

std::string bytes_of(std::initializer_list<std::size_t> values) {
  std::string out;
  for (std::size_t value : values) out += static_cast<char>(value);
  return out;
}

// One index read through one decoder: the bytes of each pointer, and what the standard's
// decoder answers for a pointer other than the index's entry (nothing: the entry).
struct Sweep {
  Encoding encoding;
  std::string index;
  std::size_t pointers;  // [0, pointers) are swept
  std::string (*bytes)(std::size_t pointer);
  std::string prefix = {};
  bool keeps_ascii_trail = true;  // a trail byte below 0x80 after an unmapped pair is kept
  std::optional<std::string> (*special)(std::size_t pointer) = nullptr;
};

std::string expected_text(const Sweep& sweep, std::size_t pointer) {
  if (sweep.special) {
    if (std::optional<std::string> text = sweep.special(pointer)) return *text;
  }
  const Index& index = index_named(sweep.index);
  if (pointer < index.size() && index[pointer] != 0) return utf8_of(index[pointer]);
  const std::string bytes = sweep.bytes(pointer);
  const auto trail = static_cast<unsigned char>(bytes.back());
  std::string text(kFffd);
  if (sweep.keeps_ascii_trail && trail < 0x80) text += bytes.back();
  return text;
}

std::string two_byte(std::size_t pointer, std::size_t trails, std::size_t low_trail,
                     std::size_t high_trail_offset) {
  const std::size_t trail = pointer % trails;
  return bytes_of(
      {0x81 + pointer / trails, trail + (trail < 0x3F ? low_trail : high_trail_offset)});
}

std::vector<Sweep> sweeps() {
  std::vector<Sweep> out;
  for (auto e = static_cast<int>(Encoding::kIbm866); e <= static_cast<int>(Encoding::kXMacCyrillic);
       ++e) {
    const auto encoding = static_cast<Encoding>(e);
    std::string name(
        encoding_name(encoding == Encoding::kIso8859_8I ? Encoding::kIso8859_8 : encoding));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.push_back({encoding, name, 128, [](std::size_t p) { return bytes_of({0x80 + p}); }});
  }
  const auto gb_pair = [](std::size_t p) { return two_byte(p, 190, 0x40, 0x41); };
  out.push_back({Encoding::kGb18030, "gb18030", 23940, gb_pair});
  out.push_back({Encoding::kGbk, "gb18030", 23940, gb_pair});
  out.push_back({Encoding::kBig5, "big5", 19782,
                 [](std::size_t p) { return two_byte(p, 157, 0x40, 0x62); }, "", true,
                 [](std::size_t p) -> std::optional<std::string> {
                   // The standard's decoder answers these pointers with two code points.
                   if (p == 1133) return "\u00CA\u0304";
                   if (p == 1135) return "\u00CA\u030C";
                   if (p == 1164) return "\u00EA\u0304";
                   if (p == 1166) return "\u00EA\u030C";
                   return std::nullopt;
                 }});
  out.push_back({Encoding::kEucKr, "euc-kr", 23940, [](std::size_t p) {
                   return bytes_of({0x81 + p / 190, 0x41 + p % 190});
                 }});
  out.push_back({Encoding::kShiftJis, "jis0208", 11280,
                 [](std::size_t p) {
                   const std::size_t lead = p / 188;
                   const std::size_t trail = p % 188;
                   return bytes_of(
                       {lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41)});
                 },
                 "", true,
                 [](std::size_t p) -> std::optional<std::string> {
                   // The user-defined area, which the standard maps to private use.
                   if (p >= 8836 && p <= 10715) return utf8_of(0xE000 - 8836 + p);
                   return std::nullopt;
                 }});
  const auto jis_row = [](std::size_t p) { return bytes_of({0xA1 + p / 94, 0xA1 + p % 94}); };
  out.push_back({Encoding::kEucJp, "jis0208", 8836, jis_row});
  out.push_back({Encoding::kEucJp, "jis0212", 8836, [](std::size_t p) {
                   return bytes_of({0x8F, 0xA1 + p / 94, 0xA1 + p % 94});
                 }});
  out.push_back({Encoding::kIso2022Jp, "jis0208", 8836,
                 [](std::size_t p) {
                   return bytes_of({0x21 + p / 94, 0x21 + p % 94});
                 },
                 "\x1B$B", false});
  return out;
}

TEST(EncodingIndex, EveryPointerDecodesAsItsIndexSays) {
  for (const Sweep& sweep : sweeps()) {
    SCOPED_TRACE(std::string(encoding_name(sweep.encoding)) + " on index " + sweep.index);
    ASSERT_GE(index_named(sweep.index).size(), sweep.pointers);
    std::string bytes = sweep.prefix;
    std::string expected;
    for (std::size_t pointer = 0; pointer < sweep.pointers; ++pointer) {
      bytes += sweep.bytes(pointer);
      expected += expected_text(sweep, pointer);
    }
    if (decode_text(bytes, sweep.encoding) == expected) continue;
    int failures = 0;
    for (std::size_t pointer = 0; pointer < sweep.pointers && failures < 10; ++pointer) {
      const std::string one = sweep.prefix + sweep.bytes(pointer);
      const std::string decoded = decode_text(one, sweep.encoding);
      if (decoded == expected_text(sweep, pointer)) continue;
      ++failures;
      ADD_FAILURE() << "pointer " << pointer << " " << ::testing::PrintToString(one) << ": ours "
                    << ::testing::PrintToString(decoded) << ", the index's "
                    << ::testing::PrintToString(expected_text(sweep, pointer));
    }
    EXPECT_GT(failures, 0) << "the sequences differ together but not one by one";
  }
}

// The four bytes of a gb18030 ranges pointer.
std::string four_byte(std::size_t pointer) {
  return bytes_of({0x81 + pointer / 12600, 0x30 + pointer / 1260 % 10, 0x81 + pointer / 10 % 126,
                   0x30 + pointer % 10});
}

TEST(EncodingIndex, Gb18030RangesGiveTheirCodePoints) {
  const Index& flat = index_named("gb18030-ranges");
  ASSERT_GT(flat.size(), 2u);
  struct Case {
    std::size_t pointer;
    std::string expected;
  };
  std::vector<Case> cases;
  for (std::size_t i = 0; i + 1 < flat.size(); i += 2) {
    const std::size_t last = i + 2 < flat.size() ? flat[i + 2] - 1 : 1237575;
    for (std::size_t pointer : {std::size_t{flat[i]}, last}) {
      if (pointer > 39419 && pointer < 189000) continue;  // the gap, checked below
      cases.push_back({pointer, utf8_of(flat[i + 1] + (pointer - flat[i]))});
    }
  }
  // The standard's own exceptions to the ranges: one pointer of its own, the gap between the
  // Basic Multilingual Plane and the others, and the pointers beyond U+10FFFF.
  cases.push_back({7457, utf8_of(0xE7C7)});
  for (std::size_t pointer : {39420, 100000, 188999, 1237576, 1237577}) {
    cases.push_back({pointer, std::string(kFffd)});
  }
  for (const Case& test : cases) {
    EXPECT_EQ(decode_text(four_byte(test.pointer), Encoding::kGb18030), test.expected)
        << "pointer " << test.pointer << " " << ::testing::PrintToString(four_byte(test.pointer));
  }
}

// A piece of the expected text: the index's code point at a pointer, U+FFFD where the index
// has none (the case says so, and the index is checked to agree), or plain text.
struct Piece {
  enum Kind { kAt, kNone, kText } kind;
  std::string_view index;
  std::size_t pointer;
  std::string_view text;
};
constexpr Piece at(std::string_view index, std::size_t pointer) {
  return {Piece::kAt, index, pointer, {}};
}
constexpr Piece none(std::string_view index, std::size_t pointer) {
  return {Piece::kNone, index, pointer, {}};
}
constexpr Piece text(std::string_view text) { return {Piece::kText, {}, 0, text}; }

TEST(EncodingIndex, DecodesAsTheStandardWhereIcuDiffers) {
  std::string euc_jp_singles;
  std::string euc_jp_singles_text;
  for (int byte = 0x80; byte <= 0xA0; ++byte) {
    euc_jp_singles += static_cast<char>(byte);
    euc_jp_singles += 'a';
    euc_jp_singles_text +=
        "\xEF\xBF\xBD"
        "a";
  }
  const struct {
    Encoding encoding;
    std::string_view bytes;
    std::vector<Piece> expected;
  } kCases[] = {
      // An unmapped pair whose second byte is ASCII keeps that byte.
      {Encoding::kShiftJis, "\x85\x40", {none("jis0208", 752), text("@")}},
      {Encoding::kShiftJis,
       "\x81\x40\x85\x7E",
       {at("jis0208", 0), none("jis0208", 814), text("~")}},
      {Encoding::kEucKr, "\xC9\x41", {none("euc-kr", 13680), text("A")}},
      {Encoding::kEucKr, "\xFE\x5A", {none("euc-kr", 23775), text("Z")}},
      {Encoding::kBig5, "\x81\x40", {none("big5", 0), text("@")}},
      {Encoding::kBig5, "\x86\x7E", {none("big5", 847), text("~")}},
      {Encoding::kGb18030, "\xA3\xA0", {at("gb18030", 6555)}},
      {Encoding::kGbk, "\xA3\xA0", {at("gb18030", 6555)}},
      {Encoding::kGb18030, "\xA6\xD9\xFE\x59", {at("gb18030", 7182), at("gb18030", 23775)}},
      {Encoding::kEucJp, euc_jp_singles, {text(euc_jp_singles_text)}},
      {Encoding::kWindows1255, "\xCA", {at("windows-1255", 0x4A)}},
      {Encoding::kWindows874,
       "\x81\xDB\xFF",
       {at("windows-874", 0x01), none("windows-874", 0x5B), none("windows-874", 0x7F)}},
      {Encoding::kWindows1253,
       "\x81\xAA\xD2",
       {at("windows-1253", 0x01), none("windows-1253", 0x2A), none("windows-1253", 0x52)}},
      {Encoding::kBig5, "\x87\x40\x87\x45", {at("big5", 942), at("big5", 947)}},
      // Cut and broken sequences, each as the standard's decoder reads it.
      {Encoding::kGb18030,
       "\x81\x30\x81"
       "a",
       {text("\xEF\xBF\xBD"
             "0"),
        at("gb18030", 33)}},
      {Encoding::kGb18030,
       "\x81\x30"
       "a",
       {text("\xEF\xBF\xBD"
             "0a")}},
      {Encoding::kGb18030, "\x81\x30\x81", {text("\xEF\xBF\xBD")}},
      {Encoding::kGb18030, "\x81\xFF", {text("\xEF\xBF\xBD")}},
      {Encoding::kShiftJis, "\x81", {text("\xEF\xBF\xBD")}},
      {Encoding::kShiftJis, "\xF0\x40\xA1", {text("\xEE\x80\x80\xEF\xBD\xA1")}},
      {Encoding::kEucJp, "\x8F\xA2\xAF\x8E\xA1", {at("jis0212", 108), text("\xEF\xBD\xA1")}},
      {Encoding::kEucJp,
       "\x8F\xA2"
       "a",
       {text("\xEF\xBF\xBD"
             "a")}},
      {Encoding::kIso2022Jp, "\x1B$B\x30\x21\x1B(B!", {at("jis0208", 1410), text("!")}},
      {Encoding::kIso2022Jp,
       "\x1B(J\x5C\x7E\x1B(I\x21",
       {text("\xC2\xA5\xE2\x80\xBE\xEF\xBD\xA1")}},
      {Encoding::kIso2022Jp,
       "\x1B(B\x1B(Ba",
       {text("\xEF\xBF\xBD"
             "a")}},
      {Encoding::kIso2022Jp, "\x1B$", {text("\xEF\xBF\xBD$")}},
      {Encoding::kIso2022Jp, "\x1B$B\x30", {text("\xEF\xBF\xBD")}},
      {Encoding::kIso2022Jp, "\x1B$B\x30\n", {text("\xEF\xBF\xBD")}},
      {Encoding::kIso2022Jp, "\x1B$Ba\x1B", {text("\xEF\xBF\xBD\xEF\xBF\xBD")}},
      {Encoding::kIso2022Jp, "a\x0E\x80", {text("a\xEF\xBF\xBD\xEF\xBF\xBD")}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(encoding_name(test.encoding)) + " " +
                 ::testing::PrintToString(test.bytes));
    std::string expected;
    for (const Piece& piece : test.expected) {
      if (piece.kind == Piece::kText) {
        expected += piece.text;
        continue;
      }
      const Index& index = index_named(piece.index);
      ASSERT_LT(piece.pointer, index.size()) << piece.index;
      const char32_t code_point = index[piece.pointer];
      if (piece.kind == Piece::kAt) {
        ASSERT_NE(code_point, 0u) << piece.index << " has nothing at " << piece.pointer;
        expected += utf8_of(code_point);
      } else {
        ASSERT_EQ(code_point, 0u) << piece.index << " has a code point at " << piece.pointer;
        expected += kFffd;
      }
    }
    EXPECT_EQ(decode_text(test.bytes, test.encoding), expected);
  }
}

}  // namespace
}  // namespace karvelo::net
