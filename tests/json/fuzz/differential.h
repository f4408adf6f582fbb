// The differential check of the JSON reader against an independent validator (nlohmann-json),
// shared by the corpus test and the fuzz target. Pure function of its input.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/number.h"
#include "json/parse.h"
#include "json/text_reader.h"
#include "json/utf8.h"
#include "json/value.h"
#include "json/writer.h"

namespace karvelo::json_test {

// The validator's verdict. nlohmann-json ends its input at a NUL byte between tokens, so it
// would accept "1" followed by NUL and anything; a raw NUL byte is never valid JSON (it is no
// whitespace, and a control character inside a string).
inline bool oracle_accepts(std::string_view text) {
  return text.find('\0') == std::string_view::npos &&
         nlohmann::json::accept(text.begin(), text.end());
}

// The text with every number literal beyond the range of a double replaced by 0, and nothing
// else changed. The validator refuses such a number ("number overflow") where the reader holds
// it by its digits; with this, the two are compared on everything else about the text.
inline std::string without_huge_numbers(std::string_view text) {
  const auto huge = [](std::string_view token) {
    try {
      const json::JsonValue value = json::JsonValue::number(std::string(token));
      double ignored = 0;
      return json::to_floating(json::Number::classify(value.number_text()), ignored) ==
             json::NumberFault::kOutOfRange;
    } catch (const std::invalid_argument&) {
      return false;  // not one number literal: left for the validator to judge
    }
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i + 1;
    if (text[i] == '"') {  // a string, to the next quote that no backslash escapes
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
    } else if (text[i] == '-' || (text[i] >= '0' && text[i] <= '9')) {
      while (end < text.size() &&
             std::string_view("+-.0123456789eE").find(text[end]) != std::string_view::npos) {
        ++end;
      }
    }
    const std::string_view token = text.substr(i, end - i);
    out += huge(token) ? std::string_view("0") : token;
    i = end;
  }
  return out;
}

// Answers the empty text when the reader and the validator agree on this input, else what
// differs. Agreement means (numbers beyond the range of a double counting as 0 for the
// validator):
// - the input is read as a JsonValue exactly when the validator accepts it, except that the
//   reader alone refuses a leading byte-order mark and nesting beyond its depth limit;
// - it is skipped as a value (as for an undeclared key) exactly when the validator accepts it,
//   but for a leading byte-order mark (skipping has no depth limit);
// - a value read is written back as valid JSON that reads as the same value, for both readers.
// Writing the raw bytes as a string gives valid UTF-8 JSON.
inline std::string differential_check(std::string_view data) {
  using Oracle = nlohmann::json;
  const std::string tamed = without_huge_numbers(data);
  const bool oracle = oracle_accepts(tamed);
  const auto mine = json::parse_value(data);
  if (data.starts_with("\xEF\xBB\xBF")) {
    if (mine.ok()) return "a leading byte-order mark was accepted";
  } else if (mine.ok() != oracle) {
    const bool deep = !mine.ok() && mine.error().description() == "recursion limit exceeded";
    if (!deep || !oracle) {
      return std::string("reader ") + (mine.ok() ? "accepts" : mine.error().message()) +
             ", validator " + (oracle ? "accepts" : "refuses");
    }
  }

  bool skipped = true;
  try {
    json::TextReader reader(data);
    reader.skip_value();
    reader.finish();
  } catch (const json::Error&) {
    skipped = false;
  }
  if (skipped != (oracle && !data.starts_with("\xEF\xBB\xBF"))) {
    return std::string("skipping: reader ") + (skipped ? "accepts" : "refuses") + ", validator " +
           (oracle ? "accepts" : "refuses");
  }

  if (mine.ok()) {
    const std::string written = json::to_json(*mine);
    const auto again = json::parse_value(written);
    if (!again.ok() || !(*again == *mine)) return "written value does not read back: " + written;
    const std::string tamed_written = without_huge_numbers(written);
    if (!oracle_accepts(tamed_written)) {
      return "validator refuses the written value: " + written;
    }
    if (Oracle::parse(tamed) != Oracle::parse(tamed_written)) {
      return "written value differs: " + written;
    }
  }

  const std::string as_string = json::to_json(std::string(data));
  if (json::find_utf8_fault(as_string)) return "a written string is not UTF-8";
  const auto string_back = json::parse<std::string>(as_string);
  if (!string_back.ok() || *string_back != json::repair_utf8(data)) {
    return "a written string does not read back repaired";
  }
  return {};
}

}  // namespace karvelo::json_test
