// The one error of the llama layer: why a generation ends through its failure end. Thrown
// inside the layer and caught where the run ends; its text describes the failure and is never
// shown to the page. A plain value; safe to hand between threads.
#pragma once

#include <stdexcept>
#include <string>

namespace karvelo::llama {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace karvelo::llama
