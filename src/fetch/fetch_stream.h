// fetch_stream's body: one HTTP request the page describes (method, headers, body as the
// options text), through the settings' proxy when one is enabled, its body streamed back as
// "fetch-stream-chunk" events from the moment the response head arrives until the body ends,
// fails, the page aborts it with "abort-fetch-stream" (heard from the head on) or the
// application shuts down; then exactly one final chunk, and the abort listener goes. The
// shutdown also ends a request still waiting for its head. Blocks the calling thread for the
// whole transfer: run it on a thread of its own.
#pragma once

#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "fetch/fetch_error.h"

namespace karvelo::fetch {

// Succeeds when the body ended or was aborted. Fails, before any event, with the reading's
// text (options, a refused header, an unusable proxy address), "failed to parse method: invalid
// HTTP method", "failed to parse url: <reason>", "failed to call API: <client's text>" or
// "failed to call API: the application is shutting down";
// after the final chunk with "failed to read response: <client's text>" or "failed to convert
// chunk to utf-8: <reason>". Pieces are checked as UTF-8 with a character split between two
// carried into the next.
FetchResult<void> fetch_stream(app::AppHandle& handle, const std::string& id, std::string_view url,
                               std::string_view options_text);

}  // namespace karvelo::fetch
