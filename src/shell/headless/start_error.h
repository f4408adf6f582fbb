// StartError: why the headless front end could not start, carrying the text that is reported
// ("cannot make the page's token: ...", the reason the port could not be bound). StartResult is
// success or that error. Plain values: safe to copy and to hand between threads.
#pragma once

#include "app/message_error.h"
#include "app/result.h"

namespace karvelo::shell {

class StartError : public app::MessageError {
 public:
  using MessageError::MessageError;
};

using StartResult = app::Result<void, StartError>;

}  // namespace karvelo::shell
