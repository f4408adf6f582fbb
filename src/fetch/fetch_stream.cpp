// The fetch stream; see fetch_stream.h.
#include "fetch/fetch_stream.h"

#include <optional>
#include <stop_token>

#include "app/lifecycle.h"
#include "commands/stream.h"
#include "fetch/config_loader.h"
#include "fetch/fetch_options.h"
#include "fetch/request_rules.h"
#include "net/encodings/utf8_pieces.h"
#include "net/http/http_client.h"
#include "net/url/url.h"
#include "runtime/stop_relay.h"

namespace karvelo::fetch {
namespace {

// What one read round of the client gathers into one chunk at most.
constexpr std::size_t kPieceBytes = 1024 * 1024;

// The running stream: begun on the response head, ended by its destructor.
struct Streaming {
  std::optional<commands::Stream> stream;
  net::Utf8PieceJoiner text;
  std::optional<FetchError> fault;
};

}  // namespace

FetchResult<void> fetch_stream(app::AppHandle& handle, const std::string& id, std::string_view url,
                               std::string_view options_text, StreamEnds ends,
                               StreamLimits limits) {
  std::optional<commands::AbortWatch> own_abort;
  if (!ends.abort.stop_possible()) ends.abort = own_abort.emplace(handle, id).token();
  auto options = read_fetch_options(options_text);
  if (!options) return std::move(options).error();
  auto headers = request_headers(options->headers);
  if (!headers) return std::move(headers).error();
  // A loader failure only means no proxy of the settings; the loader has printed it.
  std::optional<net::HttpProxy> proxy;
  if (auto config = load_app_config(handle)) proxy = settings_proxy(config.value());
  if (!is_method_token(options->method)) {
    return FetchError("failed to parse method: invalid HTTP method");
  }
  if (auto parsed = net::parse_url(url); !parsed) {
    return FetchError("failed to parse url: " + parsed.error().message());
  }

  net::HttpRequest request;
  request.method = options->method;
  request.url = std::string(url);
  request.headers = std::move(headers).value();
  if (!options->body.empty() || (options->method != "GET" && options->method != "HEAD")) {
    request.body = std::move(options->body);
  }
  request.max_redirects = 9;
  request.limits.connect = std::chrono::seconds(30);
  request.limits.head_wait = limits.head_wait;
  request.limits.body_pace = limits.body_pace;
  request.proxy = std::move(proxy);
  request.check_addresses = true;
  request.decode_content = true;
  request.piece_size = kPieceBytes;
  request.test_seams = net::http_test_seams(handle.state());

  // The page's ends, relayed on to the one the client watches (also while it waits for the head
  // or data), so that a transfer the page ended always reads as ended by the page.
  const runtime::StopRelay page_ended{ends.abort, ends.page_closed};
  std::optional<runtime::StopRelay> ended(std::in_place,
                                          {app::shutdown_token(handle), page_ended.token()});
  const auto by_page = [&page_ended] { return page_ended.token().stop_requested(); };
  Streaming s;
  const net::HttpBodySink sink{
      [&](const net::HttpHead& head) {
        s.stream.emplace(handle, id, commands::Stream::Deferred{});
        s.stream->set_status(static_cast<uint16_t>(head.status));
        return !by_page();
      },
      [&](std::string_view piece, std::uint64_t) {
        if (by_page()) return false;
        auto text = s.text.add(piece);
        if (!text) {
          s.fault = FetchError("failed to convert chunk to utf-8: " + text.error().message());
          return false;
        }
        if (!text->empty()) s.stream->emit(*text);
        return true;
      }};
  auto transfer = net::send_streamed(request, sink, ended->token());
  if (!transfer) {
    if (!s.stream) return FetchError("failed to call API: " + transfer.error().message());
    s.fault = FetchError("failed to read response: " + transfer.error().message());
  } else if (!s.stream) {
    // Only the page (its abort, its closing) or the shutdown ends a transfer before its head.
    if (by_page()) return FetchError("failed to call API: the request was aborted");
    return FetchError("failed to call API: the application is shutting down");
  } else if (transfer->end == net::HttpEnd::kComplete && !s.fault) {
    if (auto ended = s.text.finish(); !ended) {
      s.fault = FetchError("failed to convert chunk to utf-8: " + ended.error().message());
    }
  }
  // The final chunk goes out before the command answers.
  s.stream.reset();
  ended.reset();
  if (s.fault) return *std::move(s.fault);
  return {};
}

}  // namespace karvelo::fetch
