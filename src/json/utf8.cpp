// UTF-8 examination, fault finding, repair and the stream decoder. Pure functions; the decoder
// holds the state of one stream.
#include "json/utf8.h"

#include "json/word_scan.h"
#include "text/decimal.h"

namespace karvelo::json {
namespace {

// U+FFFD, which stands in for each malformed sequence in decoded text.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Length of the sequence that a lead byte starts and the range its second byte must lie in.
struct Lead {
  std::size_t length;  // 0 for a byte that starts no sequence
  unsigned char low;
  unsigned char high;
};

// The second byte's range does most of the validation. After E0 and F0 the raised lower bound
// excludes overlong forms, after ED the upper bound 9F excludes surrogates, and after F4 the bound
// 8F stops at U+10FFFF. C0 and C1 could only start overlong forms, so they start nothing.
constexpr Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

// Needs at least one byte, since b[0] is read unchecked. For an invalid sequence the length covers
// only the bytes before the offending one: E2 28 gives 1, so the 28 is examined again as a
// character of its own. E2 82 alone is incomplete with length 2.
Utf8Sequence examine_utf8(std::string_view bytes) {
  using Status = Utf8Sequence::Status;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const Lead lead = lead_of(b[0]);
  if (lead.length == 0) return {Status::kInvalid, 1};
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i == bytes.size()) return {Status::kIncomplete, i};
    const unsigned char low = i == 1 ? lead.low : 0x80;
    const unsigned char high = i == 1 ? lead.high : 0xBF;
    if (b[i] < low || b[i] > high) return {Status::kInvalid, i};
  }
  return {Status::kValid, lead.length};
}

// A length of zero marks a sequence cut off by the end of the input; examine_utf8() never reports
// an invalid one shorter than 1.
std::string Utf8Fault::message() const {
  std::string text;
  if (length == 0) {
    text = "incomplete utf-8 byte sequence from index ";
  } else {
    text = "invalid utf-8 sequence of ";
    text::append_decimal(text, length);
    text += " bytes from index ";
  }
  text::append_decimal(text, index);
  return text;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = word_scan::skip_words(bytes, i, word_scan::any_non_ascii);
    if (i == bytes.size()) break;
    // The word scan can stop at a word that mixes ASCII with other bytes, so its ASCII bytes are
    // passed one at a time.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence seq = examine_utf8(bytes.substr(i));
    switch (seq.status) {
      case Utf8Sequence::Status::kValid:
        i += seq.length;
        break;
      case Utf8Sequence::Status::kInvalid:
        return Utf8Fault{i, seq.length};
      case Utf8Sequence::Status::kIncomplete:
        return Utf8Fault{i, 0};
    }
  }
  return std::nullopt;
}

// Text without a fault is copied as it is. Otherwise finish() is needed as well, because a
// character cut off at the end is held by the decoder: "a" followed by E2 82 yields "a" and one
// replacement.
std::string repair_utf8(std::string_view bytes) {
  if (!find_utf8_fault(bytes)) return std::string(bytes);
  Utf8StreamDecoder decoder;
  std::string text = decoder.decode(bytes);
  text += decoder.finish();
  return text;
}

// The first character of any kind clears at_start_, so a byte-order mark is dropped only at the
// very beginning of a stream and kept anywhere later.
void Utf8StreamDecoder::emit(std::string& out, std::string_view character) {
  if (at_start_) {
    at_start_ = false;
    if (strip_bom_ && character == kByteOrderMark) return;
  }
  out += character;
}

// Pieces may split a character anywhere. For E2 followed by 82 AC, the first call holds E2 and
// returns nothing; the second completes the three bytes and emits them together.
std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + held_length_);
  // First complete (or give up on) a character held from the previous piece.
  while (held_length_ != 0 && !bytes.empty()) {
    held_[held_length_++] = bytes.front();
    bytes.remove_prefix(1);
    const Utf8Sequence seq = examine_utf8(std::string_view(held_, held_length_));
    if (seq.status == Utf8Sequence::Status::kIncomplete) continue;
    if (seq.status == Utf8Sequence::Status::kValid) {
      emit(out, std::string_view(held_, held_length_));
      held_length_ = 0;
    } else {
      // The bytes after the malformed start are read again as the start of what follows.
      emit(out, kReplacement);
      const std::size_t reread = held_length_ - seq.length;
      // The copy is needed because the nested decode() may write to held_ itself. With E2 82 held
      // and 28 arriving, the first two bytes become one replacement and the 28 is decoded again.
      std::string rest(held_ + seq.length, reread);
      held_length_ = 0;
      out += decode(rest);
    }
  }
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The ASCII shortcut bypasses emit(), so it waits until the first character has gone through
    // there and cleared at_start_.
    if (static_cast<unsigned char>(bytes[i]) < 0x80 && !at_start_) {
      std::size_t j = i;
      while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
      out.append(bytes.data() + i, j - i);
      i = j;
      continue;
    }
    const Utf8Sequence seq = examine_utf8(bytes.substr(i));
    if (seq.status == Utf8Sequence::Status::kIncomplete) {
      // held_ is empty when this is reached, and an incomplete sequence has at most three bytes.
      for (std::size_t k = i; k < bytes.size(); ++k) held_[held_length_++] = bytes[k];
      break;
    }
    emit(out,
         seq.status == Utf8Sequence::Status::kValid ? bytes.substr(i, seq.length) : kReplacement);
    i += seq.length;
  }
  return out;
}

// However many bytes are held, they become one replacement. Restoring at_start_ readies the
// decoder for a new stream.
std::string Utf8StreamDecoder::finish() {
  std::string out;
  if (held_length_ != 0) emit(out, kReplacement);
  held_length_ = 0;
  at_start_ = true;
  return out;
}

// Each continuation byte carries six bits: 0x20AC becomes E2, 82, AC. Surrogates are not checked
// for here; scan_escape() refuses or combines them before calling.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace karvelo::json
