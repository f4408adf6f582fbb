// ValueReader: a Source over an already-parsed JsonValue (command arguments). Refusals carry
// no position; a number is converted from its literal text, and one that does not convert to
// the field's type is refused as "invalid number". The value must outlive the reader; one
// reader per reading and thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/source.h"

namespace karvelo::json {

class ValueReader final : public Source {
 public:
  // depth: the objects and arrays already open around this value.
  explicit ValueReader(const JsonValue& value, int depth = 0) : Source(depth), current_(&value) {}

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
  std::optional<std::string_view> next_variant_key() override { return next_key(); }
  void skip_value() override { take(); }

 protected:
  std::string describe_found() override;
  std::string describe_refused_number(const Number&, std::string_view, NumberFault) override {
    return "invalid number";
  }
  Error make_error(std::string description) override { return Error(std::move(description)); }

 private:
  struct Frame {
    const JsonValue* container;
    std::size_t next;  // index of the next element or member
  };
  // The value at the cursor, which is consumed.
  const JsonValue& take();
  // The value at the cursor if it has this kind, else an invalid-type refusal.
  const JsonValue& take(Kind kind, std::string_view expected);
  std::size_t remaining() const;

  const JsonValue* current_;  // null once consumed, until the next element or member
  std::vector<Frame> frames_;
};

}  // namespace karvelo::json
