// The strict JSON pull reader over bytes. Each reader is used by one thread; nothing is shared.
#include "json/text_reader.h"

#include <array>
#include <cstdint>

#include "json/utf8.h"
#include "json/word_scan.h"
#include "text/hex_digit.h"

namespace karvelo::json {
namespace {

// How a byte inside a string is handled.
enum ByteClass : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kNonAscii };

// Entries not set here stay zero, which is kPlain, so 0x7F counts as an ordinary byte. Bytes from
// 0x80 up get their own class because scan_string must validate them as UTF-8.
constexpr std::array<std::uint8_t, 256> kStringBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = kControl;
  for (int b = 0x80; b < 0x100; ++b) table[b] = kNonAscii;
  table['"'] = kQuote;
  table['\\'] = kBackslash;
  return table;
}();

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";

}  // namespace

// Nothing tracks lines while reading; the position is worked out here by rescanning the bytes
// before pos_. The column counts bytes since the last newline: with a newline at index 3 and pos_
// at 7, line_start is 4 and the column 3.
Error TextReader::make_error(std::string description) {
  Position p;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < pos_; ++i) {
    if (text_[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = pos_ - line_start;
  return Error(std::move(description), p);
}

// The check at the end keeps pos_ from passing text_.size(), which at_end() tests by equality.
void TextReader::fail_here(std::string description) {
  if (!at_end()) ++pos_;
  fail(std::move(description));
}

std::string TextReader::describe_refused_number(const Number& number, std::string_view expected,
                                                NumberFault fault) {
  std::string text = fault == NumberFault::kNotInteger ? "invalid type: " : "invalid value: ";
  text += describe_number(number);
  text += ", expected ";
  text += expected;
  return text;
}

void TextReader::skip_whitespace() {
  while (!at_end()) {
    const char c = current();
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++pos_;
  }
}

// The colon is checked here rather than when the key is read, so a missing one is refused only
// once the value is asked for. Clearing the flag first lets peek() be called repeatedly on the
// same value without looking for a second colon.
void TextReader::prepare() {
  if (colon_pending_) {
    colon_pending_ = false;
    skip_whitespace();
    if (at_end()) fail(kEofObject);
    if (current() != ':') fail_here("expected `:`");
    ++pos_;
  }
  skip_whitespace();
}

// The kind is decided from the first byte alone, so "nux" is reported as null until
// expect_literal() checks the rest. On return the cursor stands on that first byte, which the read
// and begin methods rely on when they use current() or step over a bracket.
Kind TextReader::peek() {
  prepare();
  if (at_end()) fail(kEofValue);
  switch (current()) {
    case 'n':
      return Kind::kNull;
    case 't':
    case 'f':
      return Kind::kBool;
    case '"':
      return Kind::kString;
    case '[':
      return Kind::kArray;
    case '{':
      return Kind::kObject;
    case '-':
      return Kind::kNumber;
    default:
      if (is_digit(current())) return Kind::kNumber;
      fail_here("expected value");
  }
}

// Stops at the first byte that differs: "nul" at the end of the text is an end-of-file refusal,
// "nux" is refused at the x. What follows the literal is not examined, so in "nullx" the x is left
// for whichever call reads next.
void TextReader::expect_literal(std::string_view literal) {
  for (char c : literal) {
    if (at_end()) fail(kEofValue);
    if (current() != c) fail_here("expected ident");
    ++pos_;
  }
}

void TextReader::read_null() {
  if (peek() != Kind::kNull) fail_type("null");
  expect_literal("null");
}

bool TextReader::read_bool() {
  if (peek() != Kind::kBool) fail_type("a boolean");
  const bool value = current() == 't';
  expect_literal(value ? "true" : "false");
  return value;
}

// Checks the grammar only and returns a view into text_; no value is computed here. A caller must
// have the cursor on a minus sign or a digit.
std::string_view TextReader::scan_number() {
  const std::size_t start = pos_;
  if (current() == '-') ++pos_;
  if (at_end()) fail(kEofValue);
  if (current() == '0') {
    ++pos_;
    // A leading zero must stand alone in the integer part: "0.5" goes on to the fraction, "01" is
    // refused at the 1.
    if (!at_end() && is_digit(current())) fail_here("invalid number");
  } else if (is_digit(current())) {
    while (!at_end() && is_digit(current())) ++pos_;
  } else {
    fail_here("invalid number");
  }
  if (!at_end() && current() == '.') {
    ++pos_;
    // At least one digit must follow the point, so "1." at the end of the text is an end-of-file
    // refusal and "1.e5" is refused at the e.
    if (at_end()) fail(kEofValue);
    if (!is_digit(current())) fail_here("invalid number");
    while (!at_end() && is_digit(current())) ++pos_;
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    ++pos_;
    if (!at_end() && (current() == '+' || current() == '-')) ++pos_;
    if (at_end()) fail(kEofValue);
    if (!is_digit(current())) fail_here("invalid number");
    while (!at_end() && is_digit(current())) ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

Number TextReader::read_number() {
  if (peek() != Kind::kNumber) fail_type("a number");
  // Any literal of the grammar reads, whatever its magnitude: only the conversion to a
  // declared field's type may refuse it.
  return Number::classify(scan_number());
}

// Reads exactly four digits, most significant first: "00e9" builds 0, 0, 14 and then 14 * 16 + 9 =
// 233.
unsigned TextReader::scan_hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) fail(kEofString);
    const int digit = text::hex_digit_value(current());
    if (digit < 0) fail_here("invalid escape");
    value = value * 16 + static_cast<unsigned>(digit);
    ++pos_;
  }
  return value;
}

// Expects the cursor on the backslash, appends the decoded character to out and leaves the cursor
// after the whole escape, including the second half of a surrogate pair.
void TextReader::scan_escape(std::string& out) {
  ++pos_;  // the backslash
  if (at_end()) fail(kEofString);
  const char c = current();
  ++pos_;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out += c;
      return;
    case 'b':
      out += '\b';
      return;
    case 'f':
      out += '\f';
      return;
    case 'n':
      out += '\n';
      return;
    case 'r':
      out += '\r';
      return;
    case 't':
      out += '\t';
      return;
    case 'u':
      break;
    default:
      // The cursor has already passed the escape letter; stepping back lets fail_here() count that
      // letter once instead of the byte after it.
      --pos_;
      fail_here("invalid escape");
  }
  unsigned cp = scan_hex4();
  if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A leading surrogate counts only with the escaped trailing one right after it.
    if (at_end()) fail(kEofString);
    if (current() != '\\') fail("lone leading surrogate in hex escape");
    // A backslash as the last byte may still have begun the trailing half, so this is reported as
    // a text that ended early, positioned at its end, not as a lone surrogate.
    if (pos_ + 1 == text_.size()) {
      pos_ = text_.size();
      fail(kEofString);
    }
    if (text_[pos_ + 1] != 'u') fail("lone leading surrogate in hex escape");
    pos_ += 2;
    const unsigned low = scan_hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
    // Each half carries ten bits: for D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
}

// A string without escapes is returned as a view into text_, with no copy. Once an escape is met
// the text is built in scratch_, and the returned view lasts only until another string with an
// escape overwrites it. The variable run marks the first byte not yet copied.
std::string_view TextReader::scan_string() {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  bool copying = false;  // an escape was met: the text is built in scratch_
  std::size_t run = pos_;
  while (true) {
    // The byte loop after this call brings the cursor to exactly the first byte that is not plain,
    // so the switch below never sees kPlain.
    pos_ = word_scan::skip_plain_string_bytes(text_, pos_);
    while (!at_end() && kStringBytes[static_cast<unsigned char>(current())] == kPlain) ++pos_;
    if (at_end()) fail(kEofString);
    switch (kStringBytes[static_cast<unsigned char>(current())]) {
      case kQuote: {
        std::string_view text;
        if (copying) {
          scratch_.append(text_.data() + run, pos_ - run);
          text = scratch_;
        } else {
          text = text_.substr(start, pos_ - start);
        }
        ++pos_;
        return text;
      }
      case kBackslash:
        if (!copying) {
          scratch_.clear();
          copying = true;
        }
        // Copies the plain bytes before the escape. For a\nb this appends "a", scan_escape() adds
        // the newline, and the closing quote appends "b" from the new run.
        scratch_.append(text_.data() + run, pos_ - run);
        scan_escape(scratch_);
        run = pos_;
        break;
      case kControl:
        fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      default: {
        const Utf8Sequence seq = examine_utf8(text_.substr(pos_));
        if (seq.status == Utf8Sequence::Status::kIncomplete) {
          // Moving to the end places the refusal where the text broke off, not at the lead byte of
          // the cut character.
          pos_ = text_.size();
          fail(kEofString);
        }
        if (seq.status == Utf8Sequence::Status::kInvalid) fail_here("invalid unicode code point");
        // Valid sequences are only stepped over; they stay in the current run and are copied with
        // it if an escape makes copying necessary.
        pos_ += seq.length;
      }
    }
  }
}

std::string_view TextReader::read_string() {
  if (peek() != Kind::kString) fail_type("a string");
  return scan_string();
}

// container_opened_ tells the next next_element() or close_array() that no comma is due yet. The
// bracket is consumed before enter(), so a recursion refusal includes it in the column.
void TextReader::begin_array() {
  if (peek() != Kind::kArray) fail_type("a sequence");
  ++pos_;
  enter();
  container_opened_ = true;
}

void TextReader::begin_object() {
  if (peek() != Kind::kObject) fail_type("a map");
  ++pos_;
  enter();
  container_opened_ = true;
}

// The flag is cleared before anything else, so it describes only the container just opened and a
// nested one can set it anew. On false the cursor stands on the first element or key, past the
// whitespace.
bool TextReader::close_if_empty(char close, const char* eof_description) {
  container_opened_ = false;
  skip_whitespace();
  if (at_end()) fail(eof_description);
  if (current() != close) return false;
  ++pos_;
  leave();
  return true;
}

// For [1,2] the first call answers true without a comma, the second consumes the comma and answers
// true, and the third consumes the bracket and answers false. Each element must be consumed
// between calls, or the comma check meets the element itself.
bool TextReader::next_element() {
  if (container_opened_) return !close_if_empty(']', kEofList);
  skip_whitespace();
  if (at_end()) fail(kEofList);
  if (current() == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (current() != ',') fail_here("expected `,` or `]`");
  ++pos_;
  skip_whitespace();
  // If the text ends after the comma the answer is still true, and the peek() for the element then
  // refuses with the end-of-file message for a value.
  if (!at_end() && current() == ']') fail_here("trailing comma");
  return true;
}

// Every outcome but a closing bracket throws. The first branch serves an array from which no
// element was asked for, where anything before the bracket is already one too many.
void TextReader::close_array() {
  if (container_opened_) {
    if (!close_if_empty(']', kEofList)) fail_here("trailing characters");
    return;
  }
  skip_whitespace();
  if (at_end()) fail(kEofList);
  if (current() == ']') {
    ++pos_;
    leave();
    return;
  }
  if (current() != ',') fail_here("expected `,` or `]`");
  ++pos_;
  skip_whitespace();
  if (at_end()) fail(kEofList);
  fail_here(current() == ']' ? "trailing comma" : "trailing characters");
}

// Only notes that a colon is due. The next peek() consumes it through prepare(), so the value must
// be read or skipped before another key is requested.
std::string_view TextReader::take_key() {
  const std::string_view key = scan_string();
  colon_pending_ = true;
  return key;
}

// Both branches leave the cursor on the first byte of a key, and both have ruled out the end of
// the text, so current() can be read below.
std::optional<std::string_view> TextReader::next_key() {
  if (container_opened_) {
    if (close_if_empty('}', kEofObject)) return std::nullopt;
  } else {
    skip_whitespace();
    if (at_end()) fail(kEofObject);
    if (current() == '}') {
      ++pos_;
      leave();
      return std::nullopt;
    }
    if (current() != ',') fail_here("expected `,` or `}`");
    ++pos_;
    skip_whitespace();
    if (at_end()) fail(kEofObject);
    if (current() == '}') fail_here("trailing comma");
  }
  if (current() != '"') fail_here("key must be a string");
  return take_key();
}

// Must directly follow begin_object(), since it looks for no comma. A key such as 5 is described
// by its type, "invalid type: integer `5`, expected variant identifier", where next_key() would
// say "key must be a string".
std::optional<std::string_view> TextReader::next_variant_key() {
  if (close_if_empty('}', kEofObject)) return std::nullopt;
  if (current() != '"') fail_type("variant identifier");
  return take_key();
}

// Uses an explicit stack instead of recursion and never calls enter(), so nesting costs one entry
// per open container and neither the call stack nor the depth limit. The grammar is still checked
// in full. For {"a":[1]} it pushes true, then false, reads 1, pops at each closing bracket and
// returns when the stack is empty.
void TextReader::skip_value() {
  skip_stack_.clear();
  while (true) {
    // A value stands at the cursor.
    switch (peek()) {
      case Kind::kNull:
        expect_literal("null");
        break;
      case Kind::kBool:
        expect_literal(current() == 't' ? "true" : "false");
        break;
      case Kind::kNumber:
        read_number();
        break;
      case Kind::kString:
        scan_string();
        break;
      case Kind::kArray:
        ++pos_;
        skip_whitespace();
        if (at_end()) fail(kEofList);
        if (current() == ']') {
          ++pos_;
          break;
        }
        skip_stack_.push_back(false);
        continue;
      case Kind::kObject:
        ++pos_;
        skip_whitespace();
        if (at_end()) fail(kEofObject);
        if (current() == '}') {
          ++pos_;
          break;
        }
        if (current() != '"') fail_here("key must be a string");
        skip_stack_.push_back(true);
        // The key itself is dropped; the colon it leaves pending is consumed by the peek() at the
        // top of the loop.
        take_key();
        continue;
    }
    // A value has ended: close the containers that end with it, then go on to the next value.
    while (true) {
      if (skip_stack_.empty()) return;
      const bool object = skip_stack_.back();
      skip_whitespace();
      if (at_end()) fail(object ? kEofObject : kEofList);
      const char close = object ? '}' : ']';
      if (current() == close) {
        ++pos_;
        skip_stack_.pop_back();
        // The container just closed is itself a finished value of its parent, so the same checks
        // run again one level up, as for the second bracket of "]]".
        continue;
      }
      if (current() != ',') fail_here(object ? "expected `,` or `}`" : "expected `,` or `]`");
      ++pos_;
      skip_whitespace();
      // At the end of the text an array falls through to peek(), which refuses for want of a
      // value; an object is refused just below.
      if (!at_end() && current() == close) fail_here("trailing comma");
      if (object) {
        if (at_end()) fail(kEofObject);
        if (current() != '"') fail_here("key must be a string");
        take_key();
      }
      break;
    }
  }
}

// An array or object is only stepped into by its bracket, without enter(), so the reader cannot go
// on from here; fail_type() throws straight after.
std::string TextReader::describe_found() {
  switch (peek()) {
    case Kind::kNull:
      expect_literal("null");
      return "null";
    case Kind::kBool:
      return read_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::kNumber:
      return describe_number(read_number());
    case Kind::kString:
      return describe_string(scan_string());
    case Kind::kArray:
      ++pos_;
      return "sequence";
    case Kind::kObject:
      ++pos_;
      return "map";
  }
  return "value";
}

void TextReader::finish() {
  skip_whitespace();
  if (!at_end()) fail_here("trailing characters");
}

}  // namespace karvelo::json
