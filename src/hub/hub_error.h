// The one error type of the hub layer and the Result<T> its operations answer: the text of
// the failure. Plain values: safe to copy and to hand between threads.
#pragma once

#include <string>
#include <utility>

#include "app/result.h"

namespace karvelo::hub {

class HubError {
 public:
  explicit HubError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

template <class T>
using HubResult = app::Result<T, HubError>;

}  // namespace karvelo::hub
