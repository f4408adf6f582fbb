// The web page fetch; see crawl.h.
#include "fetch/crawl.h"

#include "net/encodings/charset.h"
#include "net/encodings/charset_decode.h"
#include "net/http/http_client.h"
#include "net/http/media_type.h"
#include "net/url/url.h"

namespace karvelo::fetch {
namespace {

constexpr std::uint64_t kLargestBody = 16u << 20;

// The encoding the first Content-Type header names, UTF-8 by default.
net::Encoding declared_encoding(const net::HttpHead& head) {
  const std::string* content_type = head.header("content-type");
  if (!content_type) return net::Encoding::kUtf8;
  const auto label = net::content_type_charset(*content_type);
  if (!label) return net::Encoding::kUtf8;
  return net::encoding_for_label(*label).value_or(net::Encoding::kUtf8);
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
  return net::decode_text(response->body, declared_encoding(response->head));
}

}  // namespace karvelo::fetch
