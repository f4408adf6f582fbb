// The error of the command layer: a refusal of a request before its body runs (a missing or
// ill-typed argument, state not yet managed), carrying the full text the page receives.
#pragma once

#include <stdexcept>
#include <string>

namespace karvelo::commands {

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace karvelo::commands
