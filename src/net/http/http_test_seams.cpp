// The HTTP client's test settings; see http_test_seams.h.
#include "net/http/http_test_seams.h"

namespace karvelo::net {

HttpTestSeams http_test_seams(const app::ManagedState& state) {
  const auto registered = state.get<HttpTestSeams>();
  return registered ? *registered : HttpTestSeams{};
}

}  // namespace karvelo::net
