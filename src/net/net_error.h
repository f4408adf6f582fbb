// NetError: why an operation of the network layer failed, carrying the text that callers
// report ("invalid port number", "error sending request for url (...)"). NetResult<T> is the
// value or that error. Plain values: safe to copy and to hand between threads.
#pragma once

#include "app/message_error.h"
#include "app/result.h"

namespace karvelo::net {

class NetError : public app::MessageError {
 public:
  using MessageError::MessageError;
};

template <class T>
using NetResult = app::Result<T, NetError>;

}  // namespace karvelo::net
