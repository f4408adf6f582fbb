// Hub API requests; see hub_request.h.
#include "hub/hub_request.h"

#include <algorithm>

#include "app/lifecycle.h"
#include "json/parse.h"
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

// The hub's own text of a refusal: the "error" of a JSON answer, or "".
std::string hub_error_text(std::string_view body) {
  const auto answer = json::parse_value(body);
  if (!answer || answer->kind() != json::JsonValue::Kind::kObject) return {};
  const json::JsonValue* error = answer->find("error");
  if (!error || error->kind() != json::JsonValue::Kind::kString) return {};
  return error->as_string();
}

// When a 429 answer says to try again: "; try again in 30 s" or "; try again after <date>".
std::string retry_text(const net::HttpHead& head) {
  const std::string* after = head.header("retry-after");
  if (!after || after->empty()) return {};
  const bool seconds =
      std::all_of(after->begin(), after->end(), [](char c) { return c >= '0' && c <= '9'; });
  return seconds ? "; try again in " + *after + " s" : "; try again after " + *after;
}

// What a 401 or 403 of the Hugging Face endpoint tells of the token.
std::string token_text(const AccessHint& hint, bool token_sent) {
  if (token_sent) return "; the access token (HF_TOKEN) was not accepted";
  if (!hint.token_withheld.empty()) {
    return "; HF_TOKEN is set but was not sent: " + hint.token_withheld;
  }
  return hint.of == AccessHint::Of::kHuggingFaceSearch
             ? "; the endpoint may need an access token (HF_TOKEN)"
             : "; the repository may need an access token (HF_TOKEN)";
}

// The failure of an answer whose status is not 2xx.
HubError refused_answer(const std::string& url, const net::HttpResponse& response,
                        const AccessHint& hint, bool token_sent) {
  const long status = response.head.status;
  auto parsed = net::parse_url(url);
  std::string text = net::status_line(status) + " from url (" +
                     (parsed ? parsed->href_without_credentials() : url) + ")";
  if (const std::string own = hub_error_text(response.body); !own.empty()) text += ": " + own;
  if (status == 429) text += retry_text(response.head);
  if (hint.of != AccessHint::Of::kNone && (status == 401 || status == 403)) {
    text += token_text(hint, token_sent);
  }
  return HubError(one_line(std::move(text)));
}

}  // namespace

HubCall HubCall::of(app::AppHandle& handle) {
  return {app::shutdown_token(handle), net::http_test_seams(handle.state())};
}

HubResult<std::string> fetch_hub_answer(const HubCall& call, std::string method, std::string url,
                                        std::vector<net::HttpHeader> headers,
                                        std::optional<std::string> json_body,
                                        const AccessHint& hint) {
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
    return refused_answer(request.url, response.value(), hint, token_sent);
  }
  return std::move(response->body);
}

HubError undecodable_answer(const std::string& url, std::string_view body,
                            const std::string& reading_failure) {
  const auto visible = body.find_first_not_of(" \t\r\n");
  if (visible != std::string_view::npos && body[visible] == '<') {
    return HubError("error decoding response body from url (" + url +
                    "): the endpoint answered a web page, not the hub's answer");
  }
  return HubError(
      one_line("error decoding response body from url (" + url + "): " + reading_failure));
}

}  // namespace karvelo::hub
