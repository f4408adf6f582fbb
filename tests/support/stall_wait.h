// How long a test waits for what only a stall would keep from coming (a reply, an event, a line,
// a condition): generous, so that a loaded machine only makes a test slower, never wrong; ctest's
// timeout bounds the whole run.
#pragma once

#include <chrono>

namespace karvelo::testing {

inline constexpr std::chrono::minutes kStallWait{2};

}  // namespace karvelo::testing
