// The compact JSON writer. Each writer is used by one thread; nothing is shared.
#include "json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "json/utf8.h"
#include "json/word_scan.h"
#include "text/decimal.h"

namespace karvelo::json {
namespace {

// 0: written as it is; otherwise the character after the backslash ('u' for \u00XX).
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

}  // namespace

void Writer::separate() {
  if (needs_comma_) out_ += ',';
  // One flag serves all nesting levels: opening a container or writing a key clears it, and
  // closing a container sets it, since the closed container is itself an entry that a following
  // one must be separated from.
  needs_comma_ = true;
}

Writer& Writer::begin_object() {
  separate();
  out_ += '{';
  needs_comma_ = false;
  return *this;
}

Writer& Writer::end_object() {
  out_ += '}';
  needs_comma_ = true;
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_ += '[';
  needs_comma_ = false;
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  needs_comma_ = true;
  return *this;
}

Writer& Writer::key(std::string_view name) {
  separate();
  append_string(name);
  out_ += ':';
  // The value's own separate() must put no comma after the colon.
  needs_comma_ = false;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  separate();
  append_string(text);
  return *this;
}

Writer& Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

void Writer::append_integer(long long value) { text::append_decimal(out_, value); }

void Writer::append_integer(unsigned long long value) { text::append_decimal(out_, value); }

// Kept generic so that to_chars sees the original type: the float 0.1f gives "0.1", where widening
// it to double first would give a longer text.
template <class F>
Writer& Writer::append_floating(F value) {
  separate();
  if (!std::isfinite(value)) {
    out_ += "null";
    return *this;
  }
  char digits[32];
  // The shortest form of a double takes at most 24 characters, so the buffer suffices and the
  // error code is not looked at.
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const std::string_view text(digits, end - digits);
  out_ += text;
  // A whole number keeps a fraction so that it reads back as a float.
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  return *this;
}

Writer& Writer::floating(double value) { return append_floating(value); }

Writer& Writer::floating(float value) { return append_floating(value); }

Writer& Writer::value(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      return null();
    case JsonValue::Kind::kBool:
      return boolean(value.as_bool());
    case JsonValue::Kind::kNumber:
      // The literal goes out directly, without another writer method, so the comma has to be
      // handled here.
      separate();
      out_ += value.number_text();
      return *this;
    case JsonValue::Kind::kString:
      return string(value.as_string());
    case JsonValue::Kind::kArray:
      begin_array();
      for (const JsonValue& element : value.as_array()) this->value(element);
      return end_array();
    case JsonValue::Kind::kObject:
      begin_object();
      for (const auto& [name, member] : value.as_object()) {
        key(name);
        this->value(member);
      }
      return end_object();
  }
  return *this;
}

// One pass over the text: plain runs are copied whole, escapes written, and every non-ASCII
// character checked on the way; a text that is no valid UTF-8 is written repaired instead.
void Writer::append_string(std::string_view text) {
  // Remembered so that the output can be rewound if the text proves malformed.
  const std::size_t start = out_.size();
  out_.reserve(start + text.size() + 2);
  out_ += '"';
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // This stops at the start of a block or word that holds a notable byte, or in the short tail,
    // not at the byte itself; the plain bytes before it are stepped over singly below.
    i = word_scan::skip_plain_string_bytes(text, i);
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      const Utf8Sequence sequence = examine_utf8(text.substr(i));
      if (sequence.status != Utf8Sequence::Status::kValid) {
        // Drops the opening quote and all that was copied, then starts again. The repaired text is
        // valid UTF-8, so this recursion goes only one level deep.
        out_.resize(start);
        append_string(repair_utf8(text));
        return;
      }
      // run stays where it is, so the character is copied later along with the plain bytes around
      // it.
      i += sequence.length;
      continue;
    }
    const char escape = kEscapes[b];
    if (escape == 0) {
      ++i;
      continue;
    }
    // Copies the bytes pending before the escaped one, then starts the next run after it: for a"b
    // this writes a, then \", and leaves b for the final append.
    out_.append(text.data() + run, i - run);
    run = ++i;
    out_ += '\\';
    out_ += escape;
    if (escape == 'u') {
      constexpr char kHex[] = "0123456789abcdef";
      out_ += "00";
      out_ += kHex[b >> 4];
      out_ += kHex[b & 0xF];
    }
  }
  out_.append(text.data() + run, text.size() - run);
  out_ += '"';
}

}  // namespace karvelo::json
