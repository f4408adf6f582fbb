// libcurl's process-wide set-up and handle owners; see curl_handles.h.
#include "net/http/curl_handles.h"

#include <mutex>

namespace karvelo::net {

bool ensure_curl() {
  static std::once_flag once;
  static bool ready = false;
  // A failed set-up is never retried: each later call answers false too.
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

CurlEasy new_curl_easy() {
  if (!ensure_curl()) return nullptr;
  return CurlEasy(curl_easy_init());
}

bool CurlHeaderList::append(const std::string& line) {
  curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
  if (!grown) return false;
  // From the second line on, `grown` is the head `list_` already owns; without this release, reset
  // would free the list it keeps.
  list_.release();
  list_.reset(grown);
  return true;
}

}  // namespace karvelo::net
