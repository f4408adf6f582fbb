// The updater's HTTPS GET; see https_get.h.
#include "shell/plugins/updater/https_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace karvelo::shell {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// What https_get and on_body share during one call. It holds references only, so it must not
// outlive the request and the sink of that call.
struct Transfer {
  CURL* curl;
  const UpdateFetchRequest& request;
  const UpdateFetchSink& sink;
  bool started = false;
  uint64_t received = 0;
  std::optional<std::string> failure = {};  // set by the write callback to stop the transfer
};

// libcurl calls this for each stretch of the body, from inside curl_easy_perform. Exceptions are
// turned into `failure`, because they must not pass through libcurl's C frames. Returning a count
// other than `bytes` makes libcurl abort the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  try {
    if (!transfer->started) {
      transfer->started = true;
      // libcurl reports -1 when the server announced no length, which the sink gets as nothing.
      curl_off_t length = -1;
      curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      transfer->sink.started(length >= 0 ? std::optional<uint64_t>(length) : std::nullopt);
    }
    transfer->received += bytes;
    // Checked before the piece is handed on, so the sink never gets more than the limit. With a
    // limit of 100, pieces of 60 and 50 bytes make 110: the sink has the first 60 and the second
    // is refused.
    if (transfer->request.max_bytes && transfer->received > transfer->request.max_bytes) {
      transfer->failure =
          "the body is larger than " + std::to_string(transfer->request.max_bytes) + " bytes";
      return 0;
    }
    transfer->sink.piece(std::string_view(data, bytes));
    return bytes;
  } catch (const std::exception& e) {
    transfer->failure = e.what();
    return 0;
  }
}

}  // namespace

std::optional<std::string> https_get(const UpdateFetchRequest& request,
                                     const UpdateFetchSink& sink) {
  // The global set-up must happen once per process, while calls may come from several threads.
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return "the HTTP client failed to start";
  Transfer transfer{curl.get(), request, sink};
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which does not go with running on a worker
  // thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer that stalls below 1 byte/s for a minute is given up.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Karvelo updater");
  if (!request.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());

  const CURLcode code = curl_easy_perform(c);
  // Looked at first: when on_body stopped the transfer, libcurl's own code only says that writing
  // failed.
  if (transfer.failure) return transfer.failure;
  if (code == CURLE_PARTIAL_FILE) return "the body is shorter than its announced length";
  if (code != CURLE_OK) return std::string(*error ? error : curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // To libcurl a 404 is a completed transfer, so the status needs its own check. Only 200 passes;
  // a 206 is refused too.
  if (status != 200) return "HTTP " + std::to_string(status);
  // An empty body may never reach on_body, and the sink is still owed its one call of `started`.
  if (!transfer.started) sink.started(0);
  curl_off_t length = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0 && static_cast<uint64_t>(length) != transfer.received) {
    return "the body is shorter than its announced length";
  }
  return std::nullopt;
}

}  // namespace karvelo::shell
