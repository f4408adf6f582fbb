// Runs one function on a short-lived thread with a stack of the given size and waits for it.
#pragma once

#include <cstddef>
#include <functional>

namespace karvelo::app {

enum class LargeStackRun {
  kReturned,         // the function returned
  kNotStarted,       // the thread could not be created
  kEndedAbnormally,  // the function threw
};

// `name` names the thread (at most 15 characters).
LargeStackRun run_on_large_stack(const char* name, std::size_t stack_bytes,
                                 const std::function<void()>& work);

}  // namespace karvelo::app
