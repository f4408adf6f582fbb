// Hub API requests; see hub_request.h.
#include "hub/hub_request.h"

#include "app/lifecycle.h"
#include "net/http/http_status.h"
#include "net/url/url.h"

namespace karvelo::hub {
namespace {

constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kTotalLimit{60};
constexpr std::uint64_t kAnswerCap = 256ull << 20;

// A failure text on one line, whatever the address or the cause held.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The failure of an answer whose status is not 2xx.
HubError refused_answer(const std::string& url, long status, AccessHint hint, bool token_sent) {
  auto parsed = net::parse_url(url);
  std::string text = net::status_line(status) + " from url (" +
                     (parsed ? parsed->href_without_credentials() : url) + ")";
  if (hint == AccessHint::kHuggingFaceToken && (status == 401 || status == 403)) {
    text += token_sent ? "; the access token (HF_TOKEN) was not accepted"
                       : "; the repository may need an access token (HF_TOKEN)";
  }
  return HubError(one_line(std::move(text)));
}

}  // namespace

HubCall HubCall::of(app::AppHandle& handle) {
  return {app::shutdown_token(handle), net::http_test_seams(handle.state())};
}

HubResult<std::string> fetch_hub_answer(const HubCall& call, std::string method, std::string url,
                                        std::vector<net::HttpHeader> headers,
                                        std::optional<std::string> json_body, AccessHint hint) {
  const bool token_sent = net::find_header(headers, "authorization") != nullptr;
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  if (json_body) {
    request.headers.push_back({"content-type", "application/json"});
    request.body = std::move(json_body);
  }
  request.limits.connect = kConnectLimit;
  request.limits.total = kTotalLimit;
  request.limits.max_body = kAnswerCap;
  // A mirror may serve its answers compressed unasked (say, pre-compressed files).
  request.decode_content = true;
  request.ask_for_codings = false;
  request.test_seams = call.seams;
  auto response = net::send_whole(request, call.shutdown);
  if (!response) return HubError(one_line(response.error().message()));
  if (response->head.status < 200 || response->head.status > 299) {
    return refused_answer(request.url, response->head.status, hint, token_sent);
  }
  return std::move(response->body);
}

HubError undecodable_answer(const std::string& url, const std::string& reading_failure) {
  return HubError(
      one_line("error decoding response body from url (" + url + "): " + reading_failure));
}

}  // namespace karvelo::hub
