// RAII owners of libcurl's handles and the process-wide libcurl set-up. A handle belongs to the
// one thread that runs its transfer; ensure_curl() may be called from any thread.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace karvelo::net {

// Runs curl_global_init once per process, on the first call from any thread. Answers false
// when libcurl could not be set up.
bool ensure_curl();

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A new easy handle (null when libcurl cannot make one), after ensure_curl().
CurlEasy new_curl_easy();

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// A URL as libcurl reads it (curl_url); null when libcurl cannot make one.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A list of header lines for CURLOPT_HTTPHEADER; owns its nodes.
class CurlHeaderList {
 public:
  // Appends one "Name: value" line; answers false when libcurl could not store it.
  bool append(const std::string& line);
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlSlistDeleter> list_;
};

}  // namespace karvelo::net
