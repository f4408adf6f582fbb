// The HTTP client of the back end, over libcurl: one new easy handle per request, no signals,
// only http and https on every hop (the first address and each redirect), the request's proxy
// or else the system's proxy variables, no user agent, libcurl's "Accept: */*" unless the
// request names its own, no Accept-Encoding unless the request wants its body decoded, no
// Content-Type or Expect of libcurl's own, never verbose.
// Authorization and Cookie headers are not sent on to a redirect of another origin. A request is
// sent with its method, headers, optional body and limits; the answer's body is either streamed
// piece by piece to the caller or read whole under a size cap. An abort token ends a transfer
// cleanly within a second, whether it is receiving or waiting. Every call is self-contained and
// blocks its thread until the exchange ends; calls on different threads share nothing.
// TLS is always verified, against the system's store or the request's test seams'.
// Error texts carry addresses without their user name and password.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/http/http_test_seams.h"
#include "net/net_error.h"

namespace karvelo::net {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// The value of the first of `headers` named `name` in any letter case, or null.
const std::string* find_header(const std::vector<HttpHeader>& headers, std::string_view name);

// A proxy for every scheme of a request and its redirects; http:// or https:// host:port. No
// proxy, this one or the system's, is used for a loopback address (direct_hosts.h).
struct HttpProxy {
  std::string url;
  // HTTP Basic credentials for the proxy, sent with the first request when a user is named.
  std::optional<std::string> username{};
  std::string password{};
  // Hosts reached without the proxy: names ("example.com" also covers its subdomains,
  // ".example.com" likewise), "*" for every host, IP addresses and networks ("10.0.0.0/8").
  std::vector<std::string> no_proxy{};
};

// The wait for the final response's head: in all from the start (`within`), and without a byte
// of a response arriving (`stall`): a server that accepts and never answers, or answers a byte
// at a time. An absent limit does not apply.
struct HeadWait {
  std::optional<std::chrono::seconds> within{};
  std::optional<std::chrono::seconds> stall{};
};

// The least pace of the final response's body: at least `bytes` in each `window` from its head
// on (a server that sends its head and then a byte now and then), and, when `longest` is given,
// the whole body within that time of its head (a server that keeps just above the pace for ever).
struct BodyPace {
  std::uint64_t bytes = 0;
  std::chrono::seconds window{0};
  std::optional<std::chrono::seconds> longest{};
};

// Time and size limits of one exchange; an absent limit does not apply.
struct HttpLimits {
  std::chrono::seconds connect{30};
  std::optional<std::chrono::seconds> total{};  // the whole exchange, body included
  std::optional<std::chrono::seconds> stall{};  // no byte received for this long
  HeadWait head_wait{};
  std::optional<BodyPace> body_pace{};
  std::optional<std::uint64_t> max_body{};  // bytes of the final response's body
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // an absolute http or https address, read by the WHATWG URL rules
  std::vector<HttpHeader> headers{};
  std::optional<std::string> body{};  // sent as it is; its content type is a header
  long max_redirects = 10;
  HttpLimits limits{};
  // Absent: the system's proxy variables (http_proxy, https_proxy, all_proxy, no_proxy).
  std::optional<HttpProxy> proxy{};
  // Every address the client connects to, on the first hop and each redirect, must be one
  // that the address policy of the first URL permits (the proxy's own addresses aside).
  bool check_addresses = false;
  // Whether a body sent in a content coding the client can undo (gzip, deflate, br, zstd, and
  // several of them stacked) is handed over decoded; the request then asks for those codings,
  // unless its own headers name an Accept-Encoding. Each coded stream must reach its own end:
  // a body that stops before it, goes on after it or names a coding the client cannot undo
  // fails (content_decoding.h). Off: no coding is asked for and the body comes byte for byte
  // as sent (what a model download needs), whatever its Content-Encoding says.
  bool decode_content = false;
  // With decode_content: whether the request asks for the codings. Off, the body is decoded
  // when it comes coded all the same (a mirror that serves pre-compressed files), and the
  // request says nothing of codings.
  bool ask_for_codings = true;
  // 0: each write of libcurl (at most 16 KiB; of a decoded body, each block the decoder gives)
  // is a piece. Otherwise the bytes are gathered and handed over as one piece as soon as they
  // hold this many bytes, or when `piece_interval` has passed since the last piece (or the
  // head): a slow body still moves, a fast one comes in pieces of this size. Without an
  // interval a piece also goes over at the end of each read round.
  std::size_t piece_size = 0;
  std::chrono::milliseconds piece_interval{0};
  // The tests' trust store and pinned names (http_test_seams.h); none for every real request.
  HttpTestSeams test_seams{};
};

// The head of the final response (after the redirects that were followed).
struct HttpHead {
  long status = 0;
  std::vector<HttpHeader> headers;  // in arrival order, names as the server wrote them
  std::optional<std::uint64_t> content_length;

  // The value of the first header named `name` in any letter case, or null.
  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// The receiver of a streamed answer. Both functions run on the calling thread.
struct HttpBodySink {
  // Sees the final response's head once, as soon as it has arrived (before any byte of the
  // body, also for an empty body). Answers whether to read the body; false ends the transfer
  // as kStopped.
  std::function<bool(const HttpHead&)> on_head;
  // Sees each piece of the body in arrival order, with the count of the body's bytes that have
  // come so far as they came (its coded bytes, when the request decodes them), which its
  // Content-Length counts; answers false to end the transfer as kStopped.
  std::function<bool(std::string_view piece, std::uint64_t arrived)> on_piece;
};

enum class HttpEnd {
  kComplete,  // the whole body arrived: every announced byte, the connection ended cleanly
  kStopped,   // the sink ended it
  kAborted,   // the abort token was set
};

struct HttpTransfer {
  HttpEnd end = HttpEnd::kComplete;
  std::optional<HttpHead> head;  // absent when aborted before the head arrived
  std::uint64_t received = 0;    // body bytes handed to the sink
};

// Sends `request` and streams the answer to `sink`. Fails with the client's text when the
// address is not a valid URL ("... builder error: <reason>") or not http or https, the proxy
// address is not an http or https URL with a host ("... builder error: invalid proxy address"),
// the address policy refuses the peer, the request cannot be sent or its head not received
// ("error sending request for url (<url>): <cause>"; a proxy that answers the tunnel's CONNECT
// with another status: "the proxy refused the connection: 407 Proxy Authentication Required"), a
// redirect is one too many ("error following redirect for url (<url>): <cause>"), the head does not
// arrive within its limits
// ("error sending request for url (<url>): no response head within <n> s" / "... no byte of a
// response head for <n> s"), or when the body breaks off, stalls, falls below its pace ("...
// fewer than <b> bytes of the body in <n> s"), outlasts it ("... the body did not end within
// <n> s"), exceeds its cap or cannot be decoded ("request or response body error for url
// (<url>): <cause>", say "the body ends before the end of its gzip coding"). The body's size, cap
// and pace count the bytes handed to the sink (decoded ones, when the request decodes); its
// announced length, those that came. An abort token set before the call ends it as kAborted before
// anything is sent.
NetResult<HttpTransfer> send_streamed(const HttpRequest& request, const HttpBodySink& sink,
                                      std::stop_token abort = {});

struct HttpResponse {
  HttpHead head;
  std::string body;
};

// Sends `request` and reads the whole body into memory (at most limits.max_body bytes). Fails
// as send_streamed does, and when `abort` ends the transfer.
NetResult<HttpResponse> send_whole(const HttpRequest& request, std::stop_token abort = {});

}  // namespace karvelo::net
