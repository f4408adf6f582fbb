// Building the full message of a JSON error. No shared state.
#include "json/error.h"

#include <charconv>

namespace karvelo::json {
namespace {

void append_number(std::string& out, std::size_t n) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

}  // namespace

Error::Error(std::string description)
    : description_(std::move(description)), message_(description_) {}

Error::Error(std::string description, Position position)
    : description_(std::move(description)), position_(position), message_(description_) {
  message_ += " at line ";
  append_number(message_, position.line);
  message_ += " column ";
  append_number(message_, position.column);
}

}  // namespace karvelo::json
