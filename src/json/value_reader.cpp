// The Source over a JsonValue. Each reader is used by one thread; nothing is shared.
#include "json/value_reader.h"

namespace karvelo::json {

// Walks a JsonValue tree in place. current_ is the value ready to be read, and frames_ is the
// stack of open containers, each with the index of its next entry. A read consumes current_, so
// inside a container next_element or next_key must supply a value before each further read.
// Opening a container pushes a frame, and the call that finds no entry left, or close_array, pops
// it; enter and leave are called in step with these.
const JsonValue& ValueReader::take() {
  if (current_ == nullptr) fail("no value at the reading position");
  const JsonValue& value = *current_;
  current_ = nullptr;
  return value;
}

const JsonValue& ValueReader::take(Kind kind, std::string_view expected) {
  // Checked before consuming, so current_ is still set when the mismatch is reported.
  if (peek() != kind) fail_type(expected);
  return take();
}

Kind ValueReader::peek() {
  if (current_ == nullptr) fail("no value at the reading position");
  return current_->kind();
}

void ValueReader::read_null() { take(Kind::kNull, "null"); }

bool ValueReader::read_bool() { return take(Kind::kBool, "a boolean").as_bool(); }

Number ValueReader::read_number() {
  return Number::classify(take(Kind::kNumber, "a number").number_text());
}

// The view points into the tree's own string, not into a copy.
std::string_view ValueReader::read_string() { return take(Kind::kString, "a string").as_string(); }

void ValueReader::begin_array() {
  const JsonValue& array = take(Kind::kArray, "a sequence");
  enter();
  frames_.push_back({&array, 0});
}

std::size_t ValueReader::remaining() const {
  const Frame& f = frames_.back();
  const std::size_t size = f.container->kind() == Kind::kArray ? f.container->as_array().size()
                                                               : f.container->as_object().size();
  return size - f.next;
}

bool ValueReader::next_element() {
  Frame& f = frames_.back();
  if (remaining() == 0) {
    // The end of the array closes it here, so a close_array afterwards would act on the enclosing
    // container.
    frames_.pop_back();
    leave();
    return false;
  }
  // The index moves on before the element is read, so a nested container can push its frame and
  // this one resumes correctly.
  current_ = &f.container->as_array()[f.next++];
  return true;
}

void ValueReader::close_array() {
  if (remaining() != 0) {
    // The length reported is the whole array's: with 2 of 3 elements read, the text says 3.
    std::string text = "invalid length ";
    text += std::to_string(frames_.back().container->as_array().size());
    text += ", expected fewer elements in array";
    fail(std::move(text));
  }
  frames_.pop_back();
  leave();
}

void ValueReader::begin_object() {
  const JsonValue& object = take(Kind::kObject, "a map");
  enter();
  frames_.push_back({&object, 0});
}

std::optional<std::string_view> ValueReader::next_key() {
  Frame& f = frames_.back();
  if (remaining() == 0) {
    frames_.pop_back();
    leave();
    return std::nullopt;
  }
  const JsonValue::Member& member = f.container->as_object()[f.next++];
  current_ = &member.second;
  return member.first;
}

std::string ValueReader::describe_found() {
  const JsonValue& value = take();
  switch (value.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::kNumber:
      return describe_number(Number::classify(value.number_text()));
    case Kind::kString:
      return describe_string(value.as_string());
    case Kind::kArray:
      return "sequence";
    case Kind::kObject:
      return "map";
  }
  return "value";
}

}  // namespace karvelo::json
