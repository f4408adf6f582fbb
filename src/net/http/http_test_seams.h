// Settings that only tests give the HTTP client: a PEM file of certificate authorities to trust
// in place of the system's store (loopback TLS servers), names pinned to addresses
// ("name:port:address"), so that a loopback server can stand for a public name (the address
// policy still holds for pinned names), and the most bytes one read round takes, so that a
// transfer can be made to read as a loaded machine reads (a TLS record a round). The executable
// takes them from command-line options that only the tests pass and registers them in the
// application's managed state at start; nothing reads them from the environment or from a ".env"
// file. A request carries the seams it should see (HttpRequest::test_seams).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/managed_state.h"

namespace karvelo::net {

struct HttpTestSeams {
  std::string ca_file{};               // empty: the system's trust store
  std::vector<std::string> resolve{};  // empty: names resolve as the system resolves them
  std::size_t read_size = 0;           // 0: as the request sets it; else at least 1024
};

// The seams registered in `state`, or none (the system's trust store and resolver).
HttpTestSeams http_test_seams(const app::ManagedState& state);

}  // namespace karvelo::net
