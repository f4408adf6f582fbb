// The fetch stream; see fetch_stream.h.
#include "fetch/fetch_stream.h"

#include <functional>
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

namespace karvelo::fetch {
namespace {

// What one read round of the client gathers into one chunk at most.
constexpr std::size_t kPieceBytes = 1024 * 1024;

using Relay = std::stop_callback<std::function<void()>>;

// The running stream: begun on the response head, ended by its destructor.
struct Streaming {
  std::stop_source abort;  // watched by the client, also while it waits for the head or data
  std::optional<Relay> on_shutdown;  // the application's shutdown -> abort, from the start
  std::optional<Relay> on_abort;     // the page's abort -> abort, from the start
  std::optional<commands::Stream> stream;
  net::Utf8PieceJoiner text;
  std::optional<FetchError> fault;
};

}  // namespace

FetchResult<void> fetch_stream(app::AppHandle& handle, const std::string& id, std::string_view url,
                               std::string_view options_text, std::stop_token abort,
                               HeadLimits limits) {
  std::optional<commands::AbortWatch> own_abort;
  if (!abort.stop_possible()) abort = own_abort.emplace(handle, id).token();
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
  request.limits.head = limits.total;
  request.limits.head_stall = limits.stall;
  request.proxy = std::move(proxy);
  request.check_addresses = true;
  request.piece_size = kPieceBytes;
  request.test_seams = net::http_test_seams(handle.state());

  Streaming s;
  s.on_shutdown.emplace(app::shutdown_token(handle), [&s] { s.abort.request_stop(); });
  s.on_abort.emplace(abort, [&s] { s.abort.request_stop(); });
  const net::HttpBodySink sink{
      [&](const net::HttpHead& head) {
        s.stream.emplace(handle, id, commands::Stream::Deferred{});
        s.stream->set_status(static_cast<uint16_t>(head.status));
        return !abort.stop_requested();
      },
      [&](std::string_view piece) {
        if (abort.stop_requested()) return false;
        auto text = s.text.add(piece);
        if (!text) {
          s.fault = FetchError("failed to convert chunk to utf-8: " + text.error().message());
          return false;
        }
        if (!text->empty()) s.stream->emit(*text);
        return true;
      }};
  auto transfer = net::send_streamed(request, sink, s.abort.get_token());
  if (!transfer) {
    if (!s.stream) return FetchError("failed to call API: " + transfer.error().message());
    s.fault = FetchError("failed to read response: " + transfer.error().message());
  } else if (!s.stream) {
    // Only the page's abort or the shutdown ends a transfer before its head.
    if (abort.stop_requested()) return FetchError("failed to call API: the request was aborted");
    return FetchError("failed to call API: the application is shutting down");
  } else if (transfer->end == net::HttpEnd::kComplete && !s.fault) {
    if (auto ended = s.text.finish(); !ended) {
      s.fault = FetchError("failed to convert chunk to utf-8: " + ended.error().message());
    }
  }
  // The final chunk goes out before the command answers.
  s.stream.reset();
  s.on_abort.reset();
  s.on_shutdown.reset();
  if (s.fault) return *std::move(s.fault);
  return {};
}

}  // namespace karvelo::fetch
