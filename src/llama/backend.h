// LLAMA_BACKEND: the llama.cpp backend, initialised once per process on first use and never
// released, with llama.cpp's log forwarded to the application's logger. Safe from any thread:
// callers that arrive while the first one initialises wait until it is done.
#pragma once

#include <ggml.h>

#include <string_view>

namespace karvelo::llama {

// Initialises the backend the first time (llama_log_set, then llama_backend_init).
void ensure_backend();

// Forwards one piece of llama.cpp's log to app::log under the target "llama.cpp". Pieces are
// gathered per thread into whole lines; a continuation piece keeps the level of the line it
// continues. Never throws.
void forward_llama_log(ggml_log_level level, std::string_view text) noexcept;

}  // namespace karvelo::llama
