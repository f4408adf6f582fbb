// The parts of Source shared by both sources: depth counting and descriptions. No shared state.
#include "json/source.h"

#include <charconv>

namespace karvelo::json {

// describe_found() runs before fail(), and for a scalar it consumes the value, so a text refusal
// is positioned after the value: a 5 gives "invalid type: integer `5`, expected a string".
void Source::fail_type(std::string_view expected) {
  std::string text = "invalid type: ";
  text += describe_found();
  text += ", expected ";
  text += expected;
  fail(std::move(text));
}

// Testing before the decrement keeps the unsigned counter from wrapping at zero: with a limit of 2
// the third call refuses.
void Source::keep_value() {
  if (kept_left_ == 0) fail("too many values");
  --kept_left_;
}

// With 127 containers open the next call refuses and leaves depth_ unchanged.
void Source::enter() {
  if (depth_ == kMaxDepth) fail("recursion limit exceeded");
  ++depth_;
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // The unsigned copy matters: bytes from 0x80 up fail this test and pass through unchanged,
        // keeping UTF-8 sequences whole.
        if (b < 0x20 || b == 0x7F) {
          // As "\u{1b}": the character's code in hexadecimal.
          char hex[8] = {'\\', 'u', '{'};
          char* end = std::to_chars(hex + 3, hex + sizeof hex - 1, b, 16).ptr;
          *end++ = '}';
          out.append(hex, end);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_number(const Number& number) {
  std::string out = number.cls == NumberClass::kFloat ? "floating point `" : "integer `";
  out += number.text;
  out += '`';
  return out;
}

}  // namespace karvelo::json
