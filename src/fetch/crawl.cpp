// The web page fetch; see crawl.h.
#include "fetch/crawl.h"

#include "net/encodings/charset.h"
#include "net/encodings/charset_decode.h"
#include "net/encodings/html_prescan.h"
#include "net/http/http_client.h"
#include "net/http/media_type.h"
#include "net/url/url.h"

namespace karvelo::fetch {
namespace {

constexpr std::uint64_t kLargestBody = 16u << 20;

// The encoding of a page, as a browser finds it (a byte-order mark, which decode_text heeds,
// decides over all of this): the charset that the first Content-Type names, when the Encoding
// Standard knows the label; else, for an HTML page (text/html, or no readable type), the one its
// markup declares in a meta element of its first 1,024 bytes; else UTF-8.
net::Encoding page_encoding(const net::HttpHead& head, std::string_view body) {
  const std::string* content_type = head.header("content-type");
  if (content_type) {
    if (const auto label = net::content_type_charset(*content_type)) {
      if (const auto named = net::encoding_for_label(*label)) return *named;
    }
  }
  const auto essence = content_type ? net::content_type_essence(*content_type) : std::nullopt;
  if (!essence || *essence == "text/html") {
    if (const auto declared = net::prescan_html_charset(body)) return *declared;
  }
  return net::Encoding::kUtf8;
}

}  // namespace

std::string crawl_url(std::string_view url, std::stop_token end, const net::HttpTestSeams& seams) {
  const auto parsed = net::parse_url(url);
  if (!parsed || !parsed->has_host() ||
      (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    return {};
  }
  net::HttpRequest request;
  request.url = std::string(url);
  request.max_redirects = 9;
  request.limits.connect = std::chrono::seconds(15);
  request.limits.total = std::chrono::seconds(60);
  request.limits.max_body = kLargestBody;
  request.check_addresses = true;
  request.decode_content = true;
  request.test_seams = seams;
  auto response = net::send_whole(request, std::move(end));
  if (!response) return {};
  return net::decode_text(response->body, page_encoding(response->head, response->body));
}

}  // namespace karvelo::fetch
