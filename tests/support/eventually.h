// Waiting on a condition in tests: polls it until it holds or a generous bound passes, so that
// a loaded machine only makes a test slower, never wrong.
#pragma once

#include <chrono>
#include <thread>

#include "support/stall_wait.h"

namespace karvelo::testing {

// Answers true as soon as `done()` holds, false when it still does not after kStallWait.
template <typename Predicate>
bool eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + kStallWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace karvelo::testing
