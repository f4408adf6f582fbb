// A text of the chat-template engine byte by byte, each byte with where it came from: a
// message's content (the engine's input mark) or the template's own text. The engine's string
// operations that cut, copy or escape bytes build their answers in one, so that every byte of
// the answer keeps the mark of the byte it came from, and turn it back into the engine's string
// (a part for each run of bytes with the same mark). It has what the engine's slice of a
// sequence needs (size, indexing, push_back). A plain value.
#pragma once

#include <jinja/string.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace karvelo::llama {

// One byte and whether a message's content wrote it.
struct MarkedByte {
  char byte = 0;
  bool from_content = false;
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
  // Whether a content wrote any byte of [from, to).
  bool from_content(std::size_t from, std::size_t to) const;

  void push_back(MarkedByte byte);
  void append(std::string_view bytes, bool from_content);
  // The bytes [from, to) of `other`, with their marks.
  void append(const MarkedText& other, std::size_t from, std::size_t to);
  void append(const MarkedText& other) { append(other, 0, other.size()); }

  // The engine's string of these bytes: one part for each run of bytes with the same mark (one
  // empty template part for no bytes). The bytes produced are counted against the template
  // budget.
  jinja::string to_string() const;

 private:
  std::string text_;
  std::string from_content_;  // a byte each: 1 where a content wrote the text's byte
};

// Whether a content wrote any byte of the engine's string `text`.
bool holds_content(const jinja::string& text);

}  // namespace karvelo::llama
