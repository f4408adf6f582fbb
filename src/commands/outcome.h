// The end of a command body: the JSON text it resolves with, or the JSON value it rejects with.
#pragma once

#include <string>
#include <string_view>

#include "json/writer.h"

namespace karvelo::commands {

struct Outcome {
  bool ok;
  std::string json;

  // Resolves with the JSON form of `value`.
  template <typename T>
  static Outcome resolve(const T& value) {
    return {true, json::to_json(value)};
  }
  static Outcome resolve_json(std::string json_text) { return {true, std::move(json_text)}; }
  // Rejects with `text` as a JSON string.
  static Outcome reject_text(std::string_view text) { return {false, json::to_json(text)}; }
  static Outcome reject_null() { return {false, "null"}; }
};

}  // namespace karvelo::commands
