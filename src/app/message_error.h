// MessageError: a failure told by its text alone, the base of the error types of the layers
// whose callers only report the text (net::NetError, hub::HubError, fetch::FetchError). Each
// layer keeps its own type over it, so that one layer's error never passes for another's
// unnoticed; pass_up hands a lower layer's error on with its text unchanged. Plain values: safe
// to copy and to hand between threads.
#pragma once

#include <concepts>
#include <string>
#include <utility>

namespace karvelo::app {

class MessageError {
 public:
  explicit MessageError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A lower layer's error (any type with a message()) as the error type `To` of the calling
// layer, its text byte for byte.
template <std::derived_from<MessageError> To, class From>
To pass_up(const From& error) {
  return To(std::string(error.message()));
}

}  // namespace karvelo::app
