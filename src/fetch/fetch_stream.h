// fetch_stream's body: one HTTP request the page describes (method, headers, body as the
// options text), through the settings' proxy when one is enabled, its body streamed back as
// "fetch-stream-chunk" events from the moment the response head arrives until the body ends,
// fails, the page aborts it with "abort-fetch-stream" or the application shuts down; then
// exactly one final chunk. The abort and the shutdown are heard from the start: before the
// head they end the request without an event. The wait for the head is bounded (HeadLimits).
// Blocks the calling thread for the whole transfer: run it on a thread of its own.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "fetch/fetch_error.h"

namespace karvelo::fetch {

// How long a request waits for its response head: in all, and without a byte arriving.
struct HeadLimits {
  std::chrono::seconds total{60};
  std::chrono::seconds stall{30};
};

// Succeeds when the body ended or was aborted. Fails, before any event, with the reading's
// text (options, a refused header, an unusable proxy address), "failed to parse method: invalid
// HTTP method", "failed to parse url: <reason>", "failed to call API: <client's text>" (a head
// past its limits among them), "failed to call API: the request was aborted" or "failed to call
// API: the application is shutting down"; after the final chunk with "failed to read response:
// <client's text>" or "failed to convert chunk to utf-8: <reason>". Pieces are checked as UTF-8
// with a character split between two carried into the next. `abort` is the request's abort as
// the dispatcher heard it from the start; without one (a token that can never be set) the call
// listens for the abort of `id` itself, from its start.
FetchResult<void> fetch_stream(app::AppHandle& handle, const std::string& id, std::string_view url,
                               std::string_view options_text, std::stop_token abort = {},
                               HeadLimits limits = {});

}  // namespace karvelo::fetch
