// UTF-8: the stream decoder (pieces in, complete characters out), fault reports and repair.
#include "json/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvelo::json_test {
namespace {

namespace json = karvelo::json;

// Feeds Utf8StreamDecoder byte strings cut inside characters, compares the text each call gives
// back, and holds the whole-text functions to the same reading. decode_pieces runs one decoder
// over a case's pieces in order, so bytes held from one piece can meet the next. kFffd is U+FFFD
// in UTF-8, expected once for each malformed sequence.
constexpr const char* kFffd = "\xEF\xBF\xBD";

std::vector<std::string> decode_pieces(json::Utf8StreamDecoder& decoder,
                                       const std::vector<std::string>& pieces) {
  // One output is kept per piece, even an empty one, so a case also pins when a character comes
  // out: F0, 9F, 98, 80 give three empty strings and then the character.
  std::vector<std::string> out;
  for (const std::string& piece : pieces) out.push_back(decoder.decode(piece));
  return out;
}

struct Stream {
  std::vector<std::string> pieces;
  std::vector<std::string> out;
};

TEST(Utf8StreamDecoder, CarriesIncompleteCharactersToTheNextPiece) {
  const Stream cases[] = {
      {{"h\xC3", "\xA9!"}, {"h", "\xC3\xA9!"}},
      {{"\xF0", "\x9F", "\x98", "\x80"}, {"", "", "", "\xF0\x9F\x98\x80"}},
      {{"ab\xE4\xB8", "\xAD", ""}, {"ab", "\xE4\xB8\xAD", ""}},
      // Malformed sequences become one U+FFFD each, the breaking byte read again.
      {{"a\xFF"
        "b"},
       {std::string("a") + kFffd + "b"}},
      {{"\xE2\x82", "A"}, {"", std::string(kFffd) + "A"}},
      {{"\xF0\x9F", "\x98", "\xF0\x9F\x98\x80"}, {"", "", std::string(kFffd) + "\xF0\x9F\x98\x80"}},
      {{"\xED\xA0\x80"}, {std::string(kFffd) + kFffd + kFffd}},
      {{"\xC0\xAF"}, {std::string(kFffd) + kFffd}},
      {{"\xE2", "\x28"}, {"", std::string(kFffd) + "("}},
  };
  for (const Stream& c : cases) {
    SCOPED_TRACE(c.pieces.front());
    json::Utf8StreamDecoder decoder;
    EXPECT_EQ(decode_pieces(decoder, c.pieces), c.out);
    EXPECT_FALSE(decoder.holds_incomplete());
  }
}

TEST(Utf8StreamDecoder, FinishReplacesAHeldSequence) {
  json::Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.decode("ok\xE2\x82"), "ok");
  EXPECT_TRUE(decoder.holds_incomplete());
  EXPECT_EQ(decoder.finish(), kFffd);
  EXPECT_EQ(decoder.finish(), "");
  // Had finish() left E2 82 behind, A9 would complete it as a euro sign instead of being a stray
  // byte.
  EXPECT_EQ(decoder.decode("\xA9"), kFffd);  // a new stream starts clean
}

TEST(Utf8StreamDecoder, StripsALeadingByteOrderMarkWhenAsked) {
  json::Utf8StreamDecoder strip(json::Utf8StreamDecoder::Bom::kStrip);
  // EF BB may still become a byte order mark, so nothing comes out until BF settles it.
  EXPECT_EQ(strip.decode("\xEF\xBB"), "");
  EXPECT_EQ(strip.decode("\xBFhi\xEF\xBB\xBF"), "hi\xEF\xBB\xBF");  // only the first one
  json::Utf8StreamDecoder keep;
  EXPECT_EQ(keep.decode("\xEF\xBB\xBFhi"), "\xEF\xBB\xBFhi");
  json::Utf8StreamDecoder late(json::Utf8StreamDecoder::Bom::kStrip);
  EXPECT_EQ(late.decode("x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
}

TEST(Utf8StreamDecoder, AnySplitGivesWhatTheWholeGives) {
  // These 18 bytes mix whole characters with a stray FF, a cut-off E2 82, a surrogate's bytes and
  // a final F4 that only finish() replaces. Both loops below include the end, so empty pieces are
  // tried too.
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80\xFF\xE2\x82z\xE4\xB8\xAD\xED\xA0\x80\xF4";
  json::Utf8StreamDecoder whole;
  std::string expected = whole.decode(text);
  expected += whole.finish();
  for (std::size_t i = 0; i <= text.size(); ++i) {
    for (std::size_t j = i; j <= text.size(); ++j) {
      json::Utf8StreamDecoder d;
      std::string out = d.decode(text.substr(0, i));
      out += d.decode(text.substr(i, j - i));
      out += d.decode(text.substr(j));
      out += d.finish();
      ASSERT_EQ(out, expected) << i << " " << j;
    }
  }
  EXPECT_EQ(json::repair_utf8(text), expected);
}

TEST(Utf8, FaultsAreWordedByKind) {
  EXPECT_FALSE(json::find_utf8_fault("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  // The length leaves out the byte that broke the sequence: F0 9F 98 before A gives 3. A sequence
  // cut off by the end of the text is incomplete instead, and has no length.
  const std::pair<std::string, std::string> cases[] = {
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE2\x82"
       "A",
       "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x98"
       "A",
       "invalid utf-8 sequence of 3 bytes from index 0"},
      {"a\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
  };
  for (const auto& [bytes, message] : cases) {
    const auto fault = json::find_utf8_fault(bytes);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->message(), message);
  }
}

}  // namespace
}  // namespace karvelo::json_test
