// FetchError: why a step of the fetch bridge failed, carrying the text the page receives
// ("failed to parse method: invalid HTTP method"). FetchResult<T> is the value or that error.
// Plain values: safe to copy and to hand between threads.
#pragma once

#include "app/message_error.h"
#include "app/result.h"

namespace karvelo::fetch {

class FetchError : public app::MessageError {
 public:
  using MessageError::MessageError;
};

template <class T>
using FetchResult = app::Result<T, FetchError>;

}  // namespace karvelo::fetch
