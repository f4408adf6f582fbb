// The page's content security policy, the same for both front ends: everything from the page's
// own origin only, inline styles (the component library sets them), images and fonts also as
// data: addresses, WebAssembly compilation for the code interpreter and no other compiled
// script text (no eval, no inline script, no event-handler attributes). Pure function.
// Also the headers that isolate the page from every other origin, so that a browser lets it
// share memory with its worker.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace karvelo::shell {

// The policy's text; `connect_sources` (space-separated, may be empty) are the addresses the
// page may open connections to besides its own origin.
inline std::string page_security_policy(std::string_view connect_sources) {
  std::string connect = "'self'";
  if (!connect_sources.empty()) {
    connect += ' ';
    connect += connect_sources;
  }
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; "
         "connect-src " +
         connect +
         "; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'";
}

// The page file the code interpreter's worker runs: its policy is the worker's own.
inline constexpr std::string_view kWorkerScript = "/webworker.js";

// The policy of the code interpreter's worker, whose Python code the user runs and a model may
// have written: it loads and fetches the files under `runtime_sources` (space-separated
// addresses of its runtime's folder) and nothing else, and starts no worker of its own, so what
// it runs reaches nothing of the back end but what the page hands it.
inline std::string worker_security_policy(std::string_view runtime_sources) {
  const std::string runtime(runtime_sources);
  return "default-src 'none'; script-src " + runtime + " 'wasm-unsafe-eval'; connect-src " +
         runtime + "; worker-src 'none'";
}

// Header name and value: no other origin's window or resource shares the page's process, which
// lets it share memory with the code interpreter's worker (whose stop interrupts the Python code
// through that memory).
inline constexpr std::array<std::pair<const char*, const char*>, 2> kPageIsolationHeaders{{
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Embedder-Policy", "require-corp"},
}};

}  // namespace karvelo::shell
