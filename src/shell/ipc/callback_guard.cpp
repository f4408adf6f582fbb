// The report of an escaped exception; see callback_guard.h.
#include "shell/ipc/callback_guard.h"

#include "app/logger.h"

namespace karvelo::shell {

void report_escaped(std::string_view target, const char* what) noexcept {
  try {
    app::log(app::LogLevel::kError, target, what);
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

}  // namespace karvelo::shell
