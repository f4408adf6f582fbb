// fetch_stream's body: one HTTP request the page describes (method, headers, body as the
// options text), through the settings' proxy when one is enabled, its body streamed back as
// "fetch-stream-chunk" events from the moment the response head arrives until the body ends,
// fails, the page aborts it with "abort-fetch-stream", the page closes or the application
// shuts down; then exactly one final chunk. The abort, the page's closing and the shutdown are
// heard from the start: before the head they end the request without an event. The wait for
// the head, the pace of the body and its whole time are bounded (StreamLimits). A body sent in
// a content coding the client can undo is streamed decoded; the request asks for those codings
// unless the page names its own Accept-Encoding. Blocks the calling thread for
// the whole transfer: run it on a thread of its own.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "fetch/fetch_error.h"
#include "net/http/http_client.h"

namespace karvelo::fetch {

// How long a request waits for its response head, and the least pace of its body: a server
// that sends its head and then a byte now and then holds its thread no longer than a window.
// 32 bytes a minute is far below any stream a page reads, and above a byte every 20 s; a
// stream's keep-alive lines (a comment of a dozen bytes every 15 s or so) pass. As such lines
// cannot be told from a server that keeps just above the pace for ever, a body also ends 30
// minutes after its head: far longer than the longest answer a model streams.
struct StreamLimits {
  net::HeadWait head_wait{std::chrono::seconds(60), std::chrono::seconds(30)};
  net::BodyPace body_pace{32, std::chrono::seconds(60), std::chrono::minutes(30)};
};

// What may end a stream before its body does: the request's abort as the dispatcher heard it
// from the start (without one, a token that can never be set, the call listens for the abort
// of `id` itself, from its start), and the closing of the page that asked for it.
struct StreamEnds {
  std::stop_token abort{};
  std::stop_token page_closed{};
};

// Succeeds when the body ended or was aborted (by the page, or by its closing). Fails, before
// any event, with the reading's text (options, a refused header, an unusable proxy address),
// "failed to parse method: invalid HTTP method", "failed to parse url: <reason>", "failed to
// call API: <client's text>" (a head past its limits among them), "failed to call API: the
// request was aborted" or "failed to call API: the application is shutting down"; after the
// final chunk with "failed to read response: <client's text>" (a body below its pace among
// them, and one that outlasts its time) or "failed to convert chunk to utf-8: <reason>".
// Pieces are checked as UTF-8 with a character split between two carried into the next.
FetchResult<void> fetch_stream(app::AppHandle& handle, const std::string& id, std::string_view url,
                               std::string_view options_text, StreamEnds ends = {},
                               StreamLimits limits = {});

}  // namespace karvelo::fetch
