// Building the full message of a JSON error. No shared state.
#include "json/error.h"

#include "text/decimal.h"

namespace karvelo::json {
namespace {}  // namespace

Error::Error(std::string description)
    : description_(std::move(description)), message_(description_) {}

Error::Error(std::string description, Position position)
    : description_(std::move(description)), position_(position), message_(description_) {
  message_ += " at line ";
  text::append_decimal(message_, position.line);
  message_ += " column ";
  text::append_decimal(message_, position.column);
}

}  // namespace karvelo::json
