// A text of the chat-template engine byte by byte, each byte with where it came from: the
// template's own text, or anything else (a message's content, or what an operation wrote).
//
// The engine's one mark on a part of a string (`string_part::is_input`) is set in our build
// where the template wrote the part: its literals and raw text, "bos_token", "eos_token" and a
// role of the page's ("system", "user", "assistant"). The operations that copy bytes copy it;
// every string the engine makes in any other way (a number, a name, what a filter writes) is
// unmarked, and so read as a content's. An operation that forgets the mark turns the
// template's bytes into plain text, never a content's into the template's.
//
// The engine's string operations that cut, copy or escape bytes build their answers in one, so
// that every byte copied keeps the mark of the byte it came from, and turn it back into the
// engine's string (a part for each run of bytes with the same mark). It has what the engine's
// slice of a sequence needs (size, indexing, push_back). A plain value.
#pragma once

#include <jinja/string.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace karvelo::llama {

// Whether the template wrote a part of the engine's string.
inline bool is_template_text(const jinja::string_part& part) { return part.is_input; }

// `text` as the template's own.
inline jinja::string template_text(const std::string& text) { return jinja::string(text, true); }

// One byte and whether it is anything but the template's own (a content's, say).
struct MarkedByte {
  char byte = 0;
  bool from_content = true;
};

class MarkedText {
 public:
  MarkedText() = default;
  // The bytes of the engine's string, with its parts' marks.
  explicit MarkedText(const jinja::string& text);

  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  MarkedByte operator[](std::size_t at) const { return {text_[at], from_content_[at] != 0}; }
  // The bytes alone.
  const std::string& text() const { return text_; }
  void push_back(MarkedByte byte);
  void append(std::string_view bytes, bool from_content);
  // Bytes the operation writes of its own (quotes, brackets, numbers, escapes): never the
  // template's.
  void append_made(std::string_view bytes) { append(bytes, true); }
  // The bytes [from, to) of `other`, with their marks.
  void append(const MarkedText& other, std::size_t from, std::size_t to);
  void append(const MarkedText& other) { append(other, 0, other.size()); }

  // The engine's string of these bytes: one part for each run of bytes with the same mark (one
  // empty part for no bytes). The bytes produced are counted against the template
  // budget.
  jinja::string to_string() const;

 private:
  std::string text_;
  std::string from_content_;  // a byte each: 0 where the template wrote the text's byte
};

}  // namespace karvelo::llama
