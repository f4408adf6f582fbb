// The process-wide backend and the log forwarding; see backend.h.
#include "llama/backend.h"

#include <llama.h>

#include <mutex>
#include <string>

#include "app/logger.h"

namespace karvelo::llama {
namespace {

constexpr std::string_view kLogTarget = "llama.cpp";

app::LogLevel to_app_level(ggml_log_level level) {
  switch (level) {
    case GGML_LOG_LEVEL_ERROR:
      return app::LogLevel::kError;
    case GGML_LOG_LEVEL_WARN:
      return app::LogLevel::kWarn;
    case GGML_LOG_LEVEL_DEBUG:
      return app::LogLevel::kDebug;
    default:
      return app::LogLevel::kInfo;
  }
}

void on_llama_log(ggml_log_level level, const char* text, void*) {
  if (text != nullptr) forward_llama_log(level, text);
}

}  // namespace

void forward_llama_log(ggml_log_level level, std::string_view text) noexcept {
  // The line being gathered on this thread and its level.
  thread_local std::string pending;
  thread_local app::LogLevel pending_level = app::LogLevel::kInfo;
  try {
    if (level != GGML_LOG_LEVEL_CONT) {
      if (!pending.empty()) app::log(pending_level, kLogTarget, pending);
      pending.clear();
      pending_level = to_app_level(level);
    }
    pending.append(text);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      if (end > 0) app::log(pending_level, kLogTarget, std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
    }
  } catch (...) {
    pending.clear();  // a log line is not worth a failure
  }
}

void ensure_backend() {
  static std::once_flag once;
  std::call_once(once, [] {
    llama_log_set(&on_llama_log, nullptr);
    llama_backend_init();
  });
}

}  // namespace karvelo::llama
