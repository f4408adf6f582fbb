// The one error type of the hub layer and the Result<T> its operations answer: the text of
// the failure. Plain values: safe to copy and to hand between threads.
#pragma once

#include "app/message_error.h"
#include "app/result.h"

namespace karvelo::hub {

class HubError : public app::MessageError {
 public:
  using MessageError::MessageError;
};

template <class T>
using HubResult = app::Result<T, HubError>;

}  // namespace karvelo::hub
