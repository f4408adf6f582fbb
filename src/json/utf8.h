// UTF-8 well-formedness, repair and incremental decoding for text that enters the system:
// JSON strings, generated model text, streamed bodies. Functions are pure; a decoder object
// belongs to one stream and is not shared between threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo::json {

// What the bytes at the start of a text hold.
struct Utf8Sequence {
  enum class Status { kValid, kInvalid, kIncomplete };
  Status status;
  // kValid: bytes of the character (1 to 4). kInvalid: bytes of the malformed sequence that
  // one U+FFFD stands for (1 to 3, the longest start of a valid sequence). kIncomplete: the
  // whole text, which is the start of a valid sequence cut off by the end.
  std::size_t length;
};

// Examines the sequence that starts at bytes[0]; bytes must not be empty. A valid sequence is
// the shortest form of a scalar value: no overlong forms, no surrogates, nothing above U+10FFFF.
Utf8Sequence examine_utf8(std::string_view bytes);

// The first fault in a text that should be UTF-8, worded as the system reports it.
struct Utf8Fault {
  std::size_t index;   // byte at which the faulty sequence begins
  std::size_t length;  // bytes of the malformed sequence; 0 when the text ends inside a character
  // "invalid utf-8 sequence of N bytes from index I" or
  // "incomplete utf-8 byte sequence from index I".
  std::string message() const;
};

// Answers nothing for valid UTF-8, else the first fault.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// The text with every malformed sequence (and an incomplete one at the end) replaced by one
// U+FFFD each, as the WHATWG Encoding Standard decodes UTF-8; valid text comes back unchanged.
std::string repair_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of a scalar value (no surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Incremental UTF-8 decoding of a stream that arrives in pieces: each call answers the
// characters that the bytes so far complete; an incomplete sequence at the end of a piece is
// held until the next piece completes it or finish() is called. Malformed sequences become
// U+FFFD, as the WHATWG Encoding Standard prescribes.
class Utf8StreamDecoder {
 public:
  enum class Bom {
    kKeep,   // a leading U+FEFF is text like any other
    kStrip,  // a byte-order mark at the very start of the stream is dropped
  };
  explicit Utf8StreamDecoder(Bom bom = Bom::kKeep) : strip_bom_(bom == Bom::kStrip) {}

  // The characters completed by these bytes (possibly empty), always valid UTF-8.
  std::string decode(std::string_view bytes);
  // Ends the stream: answers U+FFFD when a sequence was still incomplete, else the empty text,
  // and makes the decoder ready for a new stream.
  std::string finish();
  // Whether bytes of an incomplete character are being held.
  bool holds_incomplete() const { return held_length_ != 0; }

 private:
  void emit(std::string& out, std::string_view character);

  bool strip_bom_;
  bool at_start_ = true;
  char held_[4] = {};
  std::size_t held_length_ = 0;
};

}  // namespace karvelo::json
