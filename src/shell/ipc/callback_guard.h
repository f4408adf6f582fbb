// Bodies of the callbacks that GLib, GTK and WebKit call from C (signal handlers, sources,
// async-ready callbacks, destroy notifies). An exception must not unwind into their C frames,
// where it would end the process: one that escapes a guarded body is logged at error level
// under the caller's log target, and the callback goes on with its fallback.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace karvelo::shell {

// Logs an exception that escaped a callback's body; never throws itself.
void report_escaped(std::string_view target, const char* what) noexcept;

// Runs `body`; answers true when it returned, false when an exception escaped it.
template <typename Body>
bool guard_callback(std::string_view target, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::exception& e) {
    report_escaped(target, e.what());
  } catch (...) {
    report_escaped(target, "an unknown exception");
  }
  return false;
}

// Answers what `body` returns, or `fallback` when an exception escaped it.
template <typename Result, typename Body>
Result guard_callback(std::string_view target, Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    report_escaped(target, e.what());
  } catch (...) {
    report_escaped(target, "an unknown exception");
  }
  return fallback;
}

}  // namespace karvelo::shell
