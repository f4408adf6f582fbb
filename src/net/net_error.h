// NetError: why an operation of the network layer failed, carrying the text that callers
// report ("invalid port number", "error sending request for url (...)"). NetResult<T> is the
// value or that error. Plain values: safe to copy and to hand between threads.
#pragma once

#include <string>
#include <utility>

#include "app/result.h"

namespace karvelo::net {

class NetError {
 public:
  explicit NetError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

template <class T>
using NetResult = app::Result<T, NetError>;

}  // namespace karvelo::net
