// FetchError: why a step of the fetch bridge failed, carrying the text the page receives
// ("failed to parse method: invalid HTTP method"). FetchResult<T> is the value or that error.
// Plain values: safe to copy and to hand between threads.
#pragma once

#include <string>
#include <utility>

#include "app/result.h"

namespace karvelo::fetch {

class FetchError {
 public:
  explicit FetchError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

template <class T>
using FetchResult = app::Result<T, FetchError>;

}  // namespace karvelo::fetch
