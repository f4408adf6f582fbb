// TextReader: the strict pull reader over the bytes of one JSON text (RFC 8259): UTF-8
// validated, escapes and surrogate pairs decoded, raw control characters and a byte-order mark
// refused, whitespace only between tokens. Refusals carry the line and column where reading
// stopped. One reader per text and thread; the text must outlive the reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/source.h"

namespace karvelo::json {

class TextReader final : public Source {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  Kind peek() override;
  void read_null() override;
  bool read_bool() override;
  Number read_number() override;
  std::string_view read_string() override;
  void begin_array() override;
  bool next_element() override;
  void close_array() override;
  void begin_object() override;
  std::optional<std::string_view> next_key() override;
  std::optional<std::string_view> next_variant_key() override;
  void skip_value() override;

  // After the value has been read: refuses anything but whitespace up to the end of the text
  // ("trailing characters").
  void finish();

 protected:
  std::string describe_found() override;
  std::string describe_refused_number(const Number& number, std::string_view expected,
                                      NumberFault fault) override;
  Error make_error(std::string description) override;

 private:
  bool at_end() const { return pos_ == text_.size(); }
  char current() const { return text_[pos_]; }
  void skip_whitespace();
  // Consumes the colon after a key, then whitespace: the cursor stands on the value.
  void prepare();
  // Refuses at the byte under the cursor (which counts in the column), or at the end.
  [[noreturn]] void fail_here(std::string description);
  void expect_literal(std::string_view literal);
  std::string_view scan_string();
  void scan_escape(std::string& out);
  unsigned scan_hex4();
  std::string_view scan_number();
  std::string_view take_key();
  // For the first member or element of a container just opened: true when it is empty (its end
  // consumed).
  bool close_if_empty(char close, const char* eof_description);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool colon_pending_ = false;
  bool container_opened_ = false;
  std::string scratch_;
  std::vector<bool> skip_stack_;  // kinds of the containers open while skipping: true = object
};

}  // namespace karvelo::json
