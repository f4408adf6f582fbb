// The libcurl transfer behind send_streamed and send_whole; see http_client.h. The callbacks
// are noexcept and catch everything: no exception crosses libcurl.
#include "net/http/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "net/address/address_policy.h"
#include "net/http/content_decoding.h"
#include "net/http/curl_handles.h"
#include "net/http/direct_hosts.h"
#include "net/http/http_status.h"
#include "net/http/peer_addresses.h"
#include "net/url/url.h"
#include "text/ascii_case.h"

namespace karvelo::net {
namespace {

constexpr const char* kAllowedSchemes = "http,https";

// libcurl leaves the request's own Authorization and Cookie lines out of a redirect to another
// scheme, host or port from 7.83.0 on (earlier versions looked at the host alone): the
// client's promise that neither follows a redirect to another origin rests on it.
static_assert(LIBCURL_VERSION_NUM >= 0x075300, "libcurl 7.83.0 or later is needed");

// The state one transfer's callbacks share with the call that runs it.
struct Exchange {
  CURL* easy = nullptr;
  const HttpBodySink* sink = nullptr;
  std::stop_token abort;
  std::optional<std::uint64_t> max_body;
  bool follows_redirects = false;  // libcurl follows a redirect response: it is no final head
  bool head_only = false;          // a HEAD request: the transfer ends with the final head
  bool ended_at_head = false;      // the final head of a HEAD request ended it
  std::size_t piece_size = 0;      // 0: each of libcurl's writes is a piece of its own
  std::chrono::milliseconds piece_interval{0};
  std::chrono::steady_clock::time_point last_piece;  // or the final head
  std::string pending;                               // bytes gathered, not yet handed over
  bool decodes = false;                     // the request undoes the body's content codings
  std::optional<ContentDecoding> decoding;  // of the final response, once its head is read
  std::vector<HttpHeader> headers;          // of the response being received
  std::optional<HttpHead> head;             // once handed to the sink
  std::uint64_t received = 0;  // bytes handed to the sink (decoded ones, when decoding)
  std::uint64_t arrived = 0;   // bytes of the final response's body as they came
  bool stopped = false;        // the sink ended the transfer
  bool aborted = false;        // the token ended it
  std::string fault;           // a failure found by a callback (size cap, an exception)
  // Set when addresses are checked: the rule of the first URL and the proxy's addresses.
  std::optional<AddressPolicy> policy;
  std::vector<PeerAddress> proxy_addresses;
  std::string refused_address;  // the last peer the policy refused
  // The wait for the final head, measured from the start and from the last byte of a response
  // head; the body's pace, measured in windows from the final head on.
  HeadWait head_wait;
  std::optional<BodyPace> body_pace;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_head_byte = started;
  std::chrono::steady_clock::time_point body_started = started;
  std::chrono::steady_clock::time_point pace_window_start = started;
  std::uint64_t pace_window_bytes = 0;
  CurlHeaderList resolve;  // the test seams' pinned names
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

HttpHead current_head(Exchange& x) {
  HttpHead head;
  curl_easy_getinfo(x.easy, CURLINFO_RESPONSE_CODE, &head.status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(x.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0) {
    head.content_length = static_cast<std::uint64_t>(length);
  }
  head.headers = x.headers;
  return head;
}

// Hands the head to the sink the first time, and sets up the decoding of a body the sink
// wants; answers whether the body is wanted and can be read.
bool deliver_head(Exchange& x) {
  if (x.head) return !x.stopped && x.fault.empty();
  x.head = current_head(x);
  x.body_started = x.pace_window_start = x.last_piece = std::chrono::steady_clock::now();
  if (x.sink->on_head && !x.sink->on_head(*x.head)) {
    x.stopped = true;
    return false;
  }
  if (const std::string* codings = x.head->header("content-encoding"); codings && x.decodes) {
    x.decoding = ContentDecoding::for_codings(*codings, x.fault);
  }
  return x.fault.empty();
}

// Whether the head just ended is the final response's: not an interim (1xx) response, nor a
// redirect that libcurl goes on to follow (or fails on, when there are too many).
bool is_final_head(const Exchange& x) {
  long status = 0;
  curl_easy_getinfo(x.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return false;
  if (!x.follows_redirects || status < 300 || status >= 400) return true;
  const std::string* location = find_header(x.headers, "location");
  return !location || location->empty();
}

// Collects the header lines of each response; the final response's head goes to the sink as
// soon as its blank line arrives, so the caller can act (and abort) before any body byte.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& x = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  x.last_head_byte = std::chrono::steady_clock::now();
  try {
    // Each response of a redirect chain starts with its status line.
    if (line.starts_with("HTTP/")) {
      x.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      x.headers.push_back(
          {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    } else if (trim(line).empty() && !x.head && is_final_head(x)) {
      if (!deliver_head(x)) return 0;
      // An answer to HEAD has no body, whatever its Content-Length says: it ends here.
      if (x.head_only) {
        x.ended_at_head = true;
        return 0;
      }
    }
  } catch (const std::exception& error) {
    x.fault = error.what();
    return 0;
  } catch (...) {
    x.fault = "the response head could not be handled";
    return 0;
  }
  return line.size();
}

// Hands the pending bytes to the sink as one piece; answers false when the transfer must end.
bool flush(Exchange& x) {
  if (x.pending.empty()) return true;
  x.last_piece = std::chrono::steady_clock::now();
  const bool wanted = !x.sink->on_piece || x.sink->on_piece(x.pending, x.arrived);
  x.pending.clear();
  if (!wanted) {
    x.stopped = true;
    return false;
  }
  if (x.abort.stop_requested()) {
    x.aborted = true;
    return false;
  }
  return true;
}

// Whether the gathered bytes have waited their longest for a piece of full size.
bool piece_due(const Exchange& x) {
  return x.piece_interval.count() > 0 &&
         std::chrono::steady_clock::now() - x.last_piece >= x.piece_interval;
}

// Takes bytes of the body as the sink will see them; answers false when the transfer must end.
bool take_body(Exchange& x, std::string_view bytes) {
  if (x.max_body && x.received + bytes.size() > *x.max_body) {
    x.fault = "the response body is larger than " + std::to_string(*x.max_body) + " bytes";
    return false;
  }
  x.received += bytes.size();
  x.pace_window_bytes += bytes.size();
  x.pending.append(bytes);
  return (x.pending.size() < x.piece_size && !piece_due(x)) || flush(x);
}

// libcurl hands over the body in writes of at most 16 KiB, as it came; a coded body is decoded
// here. With a piece size, what arrives is gathered and handed over in pieces of that size, or
// smaller when the piece interval ends first or, without an interval, when the read round ends
// (on_progress), so a fast transfer gives few large pieces and a slow one still moves.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  try {
    if (!deliver_head(x)) return 0;
    if (length == 0) return 0;
    x.arrived += length;
    const std::string_view bytes(data, length);
    if (!x.decoding) return take_body(x, bytes) ? length : 0;
    std::string failed =
        x.decoding->feed(bytes, [&x](std::string_view block) { return take_body(x, block); });
    if (!failed.empty()) {
      x.fault = std::move(failed);
      return 0;
    }
    if (x.decoding->stopped()) return 0;
  } catch (const std::exception& error) {
    x.fault = error.what();
    return 0;
  } catch (...) {
    x.fault = "the response body could not be handled";
    return 0;
  }
  return length;
}

std::string seconds_text(std::chrono::seconds limit) { return std::to_string(limit.count()); }

// The failure of a wait for the final head that went past one of its limits, or "".
std::string head_wait_fault(const Exchange& x) {
  if (x.head) return {};
  const auto now = std::chrono::steady_clock::now();
  if (x.head_wait.within && now - x.started >= *x.head_wait.within) {
    return "no response head within " + seconds_text(*x.head_wait.within) + " s";
  }
  if (x.head_wait.stall && now - x.last_head_byte >= *x.head_wait.stall) {
    return "no byte of a response head for " + seconds_text(*x.head_wait.stall) + " s";
  }
  return {};
}

// The failure of a body that fell below its pace in the window just ended, or that outlasted
// its longest time, or "".
std::string body_pace_fault(Exchange& x) {
  if (!x.head || !x.body_pace) return {};
  const auto now = std::chrono::steady_clock::now();
  if (x.body_pace->longest && now - x.body_started >= *x.body_pace->longest) {
    return "the body did not end within " + seconds_text(*x.body_pace->longest) + " s";
  }
  if (now - x.pace_window_start < x.body_pace->window) return {};
  if (x.pace_window_bytes < x.body_pace->bytes) {
    return "fewer than " + std::to_string(x.body_pace->bytes) + " bytes of the body in " +
           seconds_text(x.body_pace->window) + " s";
  }
  x.pace_window_start = now;
  x.pace_window_bytes = 0;
  return {};
}

// libcurl calls this often while data moves and about once a second while it waits.
// It ends every read round, so it also hands over what was gathered when the piece interval
// has passed, or, without one, what the round gathered.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto& x = *static_cast<Exchange*>(user);
  try {
    if ((x.piece_interval.count() == 0 || piece_due(x)) && !flush(x)) return 1;
    if (std::string fault = head_wait_fault(x) + body_pace_fault(x); !fault.empty()) {
      x.fault = std::move(fault);
      return 1;
    }
  } catch (const std::exception& error) {
    x.fault = error.what();
    return 1;
  } catch (...) {
    x.fault = "the response body could not be handled";
    return 1;
  }
  if (x.abort.stop_requested()) {
    x.aborted = true;
    return 1;
  }
  return 0;
}

std::uint16_t peer_port(const curl_sockaddr* peer) {
  if (peer->family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&peer->addr)->sin_port);
  }
  if (peer->family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer->addr)->sin6_port);
  }
  return 0;
}

// Whether the Content-Length of the head counts the bytes of a body that follows: not for a
// HEAD request, nor for the statuses that never carry one.
bool announces_body(const HttpRequest& request, const HttpHead& head) {
  return request.method != "HEAD" && head.status != 204 && head.status != 304;
}

// Opens each socket libcurl connects through, once the policy permits its peer; a refused
// peer makes libcurl try the next address of the name or fail to connect.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* peer) noexcept {
  auto& x = *static_cast<Exchange*>(user);
  if (x.policy) {
    const auto address = address_from_sockaddr(&peer->addr, static_cast<socklen_t>(peer->addrlen));
    const bool proxy =
        address && std::find(x.proxy_addresses.begin(), x.proxy_addresses.end(),
                             PeerAddress{*address, peer_port(peer)}) != x.proxy_addresses.end();
    if (!address || (!proxy && !x.policy->permits(*address))) {
      try {
        x.refused_address = address ? address->to_string() : "an address of another family";
      } catch (...) {
      }
      return CURL_SOCKET_BAD;
    }
  }
  return socket(peer->family, peer->socktype, peer->protocol);
}

// An address that is no URL as error texts show it: without whatever stands between "//" and
// an "@" before the path, which may be a user name and password.
std::string unparsed_without_credentials(std::string text) {
  const auto start = text.find("//");
  if (start == std::string::npos) return text;
  const auto authority_end = text.find_first_of("/?#", start + 2);
  const auto at = text.rfind('@', authority_end == std::string::npos ? text.size() : authority_end);
  if (at != std::string::npos && at > start) text.erase(start + 2, at + 1 - (start + 2));
  return text;
}

// The refusal of a proxy that answered the tunnel's CONNECT with another status than 2xx
// ("the proxy refused the connection: 407 Proxy Authentication Required"), or "".
std::string proxy_refusal(CURL* easy) {
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &status) != CURLE_OK || status == 0 ||
      (status >= 200 && status <= 299)) {
    return {};
  }
  return "the proxy refused the connection: " + status_line(status);
}

// The address the exchange ended at: `first` (the request's own, as error texts show it), or
// the last redirect's without its query, which for a file host is often a signed grant of
// access that no error text should carry.
std::string ended_at(CURL* easy, const std::string& first) {
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || !effective) {
    return first;
  }
  auto url = parse_url(effective);
  if (!url || url->href_without_credentials() == first) return first;
  return url->origin() + url->path();
}

// The proxy a connection that failed was made to, as "<host> port <port>", when libcurl's text
// ("Failed to connect to <host> port <port> after ...") names one the request may go through.
std::optional<std::string> failed_proxy(std::string_view text, const HttpRequest& request) {
  const auto hosts =
      proxy_hosts(request.proxy ? std::optional<std::string>(request.proxy->url) : std::nullopt);
  for (const ProxyHost& proxy : hosts) {
    std::string_view host = proxy.host;
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    const std::string named = std::string(host) + " port " + std::to_string(proxy.port);
    if (text.starts_with("Failed to connect to " + named + " ")) return named;
  }
  return std::nullopt;
}

// The cause of a failure libcurl reports with `code` and its detail, in the client's words for
// the failures a user meets (a proxy that is down, a redirect loop, a broken HTTP/2 stream),
// else libcurl's reason with its detail, each said once (the detail often ends with the code's
// own words).
std::string curl_cause(CURL* easy, CURLcode code, std::string_view detail,
                       const HttpRequest& request) {
  long os_error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
  if (code == CURLE_COULDNT_CONNECT) {
    if (const auto proxy = failed_proxy(detail, request)) {
      return "the proxy could not be reached: " + *proxy +
             (os_error != 0 ? ": " + std::string(std::strerror(static_cast<int>(os_error)))
                            : std::string());
    }
  }
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    return "more than " + std::to_string(request.max_redirects) + " redirects";
  }
  if (code == CURLE_HTTP2_STREAM || code == CURLE_HTTP2) {
    // "HTTP/2 stream 1 was not closed cleanly: PROTOCOL_ERROR (err 1)": the error's name.
    const auto name_start = detail.find(": ");
    const auto name_end = detail.find(" (err");
    std::string cause = "the server broke off the HTTP/2 stream";
    if (name_start != std::string_view::npos && name_end != std::string_view::npos &&
        name_end > name_start + 2) {
      cause += " (" + std::string(detail.substr(name_start + 2, name_end - name_start - 2)) + ")";
    }
    return cause;
  }
  std::string cause = curl_easy_strerror(code);
  if (!detail.empty()) {
    cause = detail.find(cause) == std::string_view::npos ? cause + ": " + std::string(detail)
                                                         : std::string(detail);
  }
  return cause;
}

// The phase of an exchange that a failure belongs to, which names the failure's kind.
enum class Phase { kSending, kRedirect, kBody };

// `address` is the request's address as parsed, without its user name and password.
NetError failure(std::string_view address, Phase phase, std::string_view cause) {
  const char* kind = phase == Phase::kBody       ? "request or response body error"
                     : phase == Phase::kRedirect ? "error following redirect"
                                                 : "error sending request";
  return NetError(std::string(kind) + " for url (" + std::string(address) +
                  "): " + std::string(cause));
}

bool names_header(const HttpRequest& request, std::string_view name) {
  return find_header(request.headers, name) != nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The request's header lines, and blank ones that keep libcurl's own Content-Type (for a body),
// Expect and (when no coding is asked for) Accept-Encoding out of the request. Answers false when
// libcurl could not store a line.
bool header_lines(const HttpRequest& request, CurlHeaderList& lines) {
  for (const HttpHeader& header : request.headers) {
    // libcurl leaves out a header line whose value is only blanks, and sends "Name;" as a header
    // with an empty value: what a receiver reads of any value of blanks alone.
    const bool blank = std::all_of(header.value.begin(), header.value.end(), is_blank);
    const std::string line = blank ? header.name + ";" : header.name + ": " + header.value;
    if (!lines.append(line)) return false;
  }
  if (request.body && !names_header(request, "content-type") && !lines.append("Content-Type:")) {
    return false;
  }
  if (request.decode_content && !request.ask_for_codings &&
      !names_header(request, "accept-encoding") && !lines.append("Accept-Encoding:")) {
    return false;
  }
  return names_header(request, "expect") || lines.append("Expect:");
}

void set_body(std::string_view body, const auto& set) {
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_POSTFIELDS, body.data());
}

// The method and the body: GET and HEAD as themselves (HEAD reads no body), POST as libcurl's
// POST (so that a 303 turns it into a GET), every other token as it is written.
void set_method(const HttpRequest& request, const auto& set) {
  if (request.method == "HEAD") {
    // CURLOPT_NOBODY never sends a body; a HEAD with one is a custom request, which libcurl
    // would read an answer body for (the transfer ends with the head instead, on_header).
    if (!request.body || request.body->empty()) {
      set(CURLOPT_NOBODY, 1L);
      return;
    }
    set(CURLOPT_CUSTOMREQUEST, "HEAD");
    set_body(*request.body, set);
    return;
  }
  if (request.method == "GET" && !request.body) {
    set(CURLOPT_HTTPGET, 1L);
    return;
  }
  if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  set_body(request.body ? std::string_view(*request.body) : "", set);
}

void set_proxy(const HttpProxy& proxy, const auto& set) {
  set(CURLOPT_PROXY, proxy.url.c_str());
  if (proxy.username && !proxy.username->empty()) {
    set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
    set(CURLOPT_PROXYUSERNAME, proxy.username->c_str());
    set(CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  }
}

// Sets every option of the exchange; answers false when libcurl refuses one.
bool configure(CURL* easy, const HttpRequest& request, const Url& url,
               const CurlHeaderList& headers, const std::string& no_proxy, Exchange& x,
               char* error_text) {
  bool ok = true;
  const auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, url.href().c_str());
  set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
  set(CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, request.max_redirects);
  // "": every coding this libcurl can undo, undone (and asked for, unless a header line of the
  // request leaves Accept-Encoding out); null: none.
  set(CURLOPT_ACCEPT_ENCODING, request.decode_content ? "" : static_cast<const char*>(nullptr));
  // The body comes as it was sent; a coded one is decoded here (on_body), where the end of
  // each coded stream is known.
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's tunnel answer is no response head
  set_method(request, set);
  if (request.proxy) set_proxy(*request.proxy, set);
  // Also without a proxy of the request's own: the system's proxy variables apply then.
  set(CURLOPT_NOPROXY, no_proxy.c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count() * 1000));
  if (request.limits.total) {
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.total->count() * 1000));
  }
  if (request.limits.stall) {
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.stall->count()));
  }
  if (request.limits.max_body) {
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.limits.max_body));
  }
  if (request.piece_size > 0) {
    set(CURLOPT_BUFFERSIZE,
        static_cast<long>(std::min<std::size_t>(request.piece_size, CURL_MAX_READ_SIZE)));
  }
  if (request.test_seams.read_size > 0) {
    set(CURLOPT_BUFFERSIZE, static_cast<long>(request.test_seams.read_size));
  }
  if (!request.test_seams.ca_file.empty()) set(CURLOPT_CAINFO, request.test_seams.ca_file.c_str());
  if (x.resolve.get()) set(CURLOPT_RESOLVE, x.resolve.get());
  set(CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  set(CURLOPT_OPENSOCKETDATA, &x);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &x);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &x);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_XFERINFODATA, &x);
  set(CURLOPT_NOPROGRESS, 0L);
  return ok;
}

}  // namespace

const std::string* find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (text::equals_ascii_case(header.name, name)) return &header.value;
  }
  return nullptr;
}

NetResult<HttpTransfer> send_streamed(const HttpRequest& request, const HttpBodySink& sink,
                                      std::stop_token abort) {
  // The address is read as browsers read it; libcurl is handed the normalised form.
  auto url = parse_url(request.url);
  if (!url) {
    return failure(unparsed_without_credentials(request.url), Phase::kSending,
                   "builder error: " + url.error().message());
  }
  std::string address = url->href_without_credentials();
  if (url->scheme() != "http" && url->scheme() != "https") {
    return failure(address, Phase::kSending, "only http and https addresses can be requested");
  }
  if (request.proxy) {
    auto proxy = parse_url(request.proxy->url);
    if (!proxy || (proxy->scheme() != "http" && proxy->scheme() != "https") ||
        proxy->host().empty()) {
      return failure(address, Phase::kSending,
                     "builder error: invalid proxy address" +
                         (proxy ? std::string() : " (" + proxy.error().message() + ")"));
    }
  }
  CurlEasy easy = new_curl_easy();
  if (!easy) return failure(address, Phase::kSending, "the HTTP client could not be set up");
  CurlHeaderList headers;
  if (!header_lines(request, headers)) return failure(address, Phase::kSending, "out of memory");
  const std::string no_proxy =
      direct_hosts(request.proxy ? std::optional(request.proxy->no_proxy) : std::nullopt, *url);
  Exchange x;
  if (request.check_addresses) {
    x.policy = AddressPolicy::for_first_url(url.value());
    x.proxy_addresses = proxy_addresses(
        request.proxy ? std::optional<std::string>(request.proxy->url) : std::nullopt);
  }
  for (const std::string& pin : request.test_seams.resolve) {
    if (!x.resolve.append(pin)) return failure(address, Phase::kSending, "out of memory");
  }
  x.easy = easy.get();
  x.follows_redirects = request.max_redirects > 0;
  x.head_only = request.method == "HEAD";
  x.sink = &sink;
  x.abort = std::move(abort);
  x.max_body = request.limits.max_body;
  x.piece_size = request.piece_size;
  x.piece_interval = request.piece_size > 0 ? request.piece_interval : std::chrono::milliseconds(0);
  x.pending.reserve(request.piece_size);
  x.decodes = request.decode_content;
  x.head_wait = request.limits.head_wait;
  x.body_pace = request.limits.body_pace;
  if (x.abort.stop_requested()) return HttpTransfer{HttpEnd::kAborted, std::nullopt, 0};
  char error_text[CURL_ERROR_SIZE] = {};
  if (!configure(easy.get(), request, url.value(), headers, no_proxy, x, error_text)) {
    return failure(address, Phase::kSending, "the HTTP client refused an option");
  }

  CURLcode code = curl_easy_perform(easy.get());
  if (x.ended_at_head) code = CURLE_OK;
  // A failure names the address it happened at: a redirect's target, say a hub's file host; one
  // redirect too many names the address the chain began at.
  const std::string first_address = address;
  address = ended_at(easy.get(), address);
  // What the last round gathered, also before a failure: the sink sees every byte received.
  if (!x.aborted && !x.stopped && x.fault.empty()) {
    try {
      flush(x);
    } catch (const std::exception& error) {
      x.fault = error.what();
    }
  }
  HttpTransfer transfer;
  if (x.aborted) {
    transfer.end = HttpEnd::kAborted;
  } else if (x.stopped) {
    transfer.end = HttpEnd::kStopped;
  } else if (!x.fault.empty()) {
    return failure(address, x.head ? Phase::kBody : Phase::kSending, x.fault);
  } else if (code != CURLE_OK) {
    std::string cause = curl_cause(easy.get(), code, error_text, request);
    const std::string refused_by_proxy = x.head ? std::string() : proxy_refusal(easy.get());
    if (!x.refused_address.empty() && !x.head) {
      cause = "connecting to " + x.refused_address + " is not allowed";
    } else if (!refused_by_proxy.empty()) {
      cause = refused_by_proxy;
    }
    const Phase phase = x.head                             ? Phase::kBody
                        : code == CURLE_TOO_MANY_REDIRECTS ? Phase::kRedirect
                                                           : Phase::kSending;
    return failure(phase == Phase::kRedirect ? first_address : address, phase, cause);
  } else {
    deliver_head(x);  // a head that no blank line ended as the final one: the sink sees it now
    if (x.stopped) {
      transfer.end = HttpEnd::kStopped;
    } else if (x.head->content_length && x.arrived != *x.head->content_length &&
               announces_body(request, *x.head)) {
      return failure(address, Phase::kBody,
                     "the body ended after " + std::to_string(x.arrived) + " of " +
                         std::to_string(*x.head->content_length) + " bytes");
    } else if (std::string cut = x.decoding ? x.decoding->finish() : std::string(); !cut.empty()) {
      return failure(address, Phase::kBody, cut);
    }
  }
  transfer.head = std::move(x.head);
  transfer.received = x.received;
  return transfer;
}

NetResult<HttpResponse> send_whole(const HttpRequest& request, std::stop_token abort) {
  HttpResponse response;
  const HttpBodySink sink{nullptr, [&](std::string_view piece, std::uint64_t) {
                            response.body.append(piece);
                            return true;
                          }};
  auto transfer = send_streamed(request, sink, std::move(abort));
  if (!transfer) return std::move(transfer).error();
  if (transfer->end == HttpEnd::kAborted) return NetError("the transfer was aborted");
  response.head = std::move(*transfer->head);
  return response;
}

}  // namespace karvelo::net
