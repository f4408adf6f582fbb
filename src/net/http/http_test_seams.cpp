// The HTTP client's test settings; see http_test_seams.h.
#include "net/http/http_test_seams.h"

#include <mutex>
#include <utility>

namespace karvelo::net {
namespace {

struct SeamStore {
  std::mutex mutex;  // guards seams
  HttpTestSeams seams;
};

// Never destroyed: a request still running while the process exits may read it.
SeamStore& store() {
  static SeamStore& instance = *new SeamStore;
  return instance;
}

}  // namespace

void set_http_test_seams(HttpTestSeams seams) {
  const std::lock_guard lock(store().mutex);
  store().seams = std::move(seams);
}

HttpTestSeams http_test_seams() {
  const std::lock_guard lock(store().mutex);
  return store().seams;
}

}  // namespace karvelo::net
