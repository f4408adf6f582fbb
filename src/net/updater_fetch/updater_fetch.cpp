// The updater's fetch over net::send_streamed; see updater_fetch.h.
#include "net/updater_fetch/updater_fetch.h"

#include "net/http/http_client.h"
#include "net/url/url.h"

namespace karvelo::net {
namespace {

// Counts the redirects, not the requests: hops run from 0 to 5, so up to six requests go out
// before the fetch gives up.
constexpr int kMaxRedirects = 5;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<std::string> fetch_update_file(const shell::UpdateFetchRequest& request,
                                             const shell::UpdateFetchSink& sink,
                                             const HttpTestSeams& seams) {
  auto url = net::parse_url(request.url);
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (!url) return url.error().message();
    // Checked on every pass, so a redirect target must be https just like the first address.
    if (url->scheme() != "https") return "not an https address: " + url->href_without_credentials();
    net::HttpRequest http;
    http.url = url->href();
    // The client follows no redirect itself; each one comes back to this loop and passes the
    // scheme check first.
    http.max_redirects = 0;
    http.test_seams = seams;
    http.limits.stall = std::chrono::seconds(60);
    if (request.max_bytes) http.limits.max_body = request.max_bytes;
    long status = 0;
    std::optional<std::string> location;
    const net::HttpBodySink body{
        [&](const net::HttpHead& head) {
          status = head.status;
          // The status and target leave the callback through the captured locals, and false turns
          // the body down, so the sink never sees a redirect's or an error's page.
          if (is_redirect(status)) {
            if (const std::string* target = head.header("location")) location = *target;
            return false;
          }
          if (status != 200) return false;
          sink.started(head.content_length);
          return true;
        },
        [&](std::string_view piece, std::uint64_t) { return sink.piece(piece); }};
    auto transfer = net::send_streamed(http, body);
    if (!transfer) return transfer.error().message();
    if (location) {
      // The target may be relative, so it is resolved against the current address. A parse failure
      // is reported at the top of the next pass.
      url = net::parse_url(*location, &url.value());
      continue;
    }
    // A redirect status without a location header also lands here and is reported as, say, "HTTP
    // 302".
    if (status != 200) return "HTTP " + std::to_string(status);
    if (transfer->end != net::HttpEnd::kComplete) return "the transfer ended early";
    return std::nullopt;
  }
  return "too many redirects";
}

}  // namespace karvelo::net
