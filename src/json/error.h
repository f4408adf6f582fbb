// The one error type of the JSON layer and the Result<T> that its entry points answer.
// Plain values: safe to copy and to hand between threads.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/result.h"

namespace karvelo::json {

// Where in a JSON text a fault was met: line counted from 1, column = bytes since the last
// line feed up to and including the byte at fault (0 when a line ends before any byte).
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

// A refusal of the JSON reader: the description ("missing field `tag`") and, when read from
// text, the position. message() is the full text: the description, followed by
// " at line L column C" when there is a position.
class Error : public std::exception {
 public:
  explicit Error(std::string description);
  Error(std::string description, Position position);

  const std::string& description() const { return description_; }
  const std::optional<Position>& position() const { return position_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string description_;
  std::optional<Position> position_;
  std::string message_;
};

// A value or the Error that prevented it.
template <class T>
using Result = app::Result<T, Error>;

}  // namespace karvelo::json
