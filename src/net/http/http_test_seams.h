// Settings that only tests give the HTTP client: a PEM file of certificate authorities to trust
// in place of the system's store (loopback TLS servers), and names pinned to addresses
// ("name:port:address"), so that a loopback server can stand for a public name; the address
// policy still holds for pinned names. The executable takes them from command-line options
// that only the tests pass and registers them in the application's managed state at start;
// nothing reads them from the environment or from a ".env" file. A request carries the seams
// it should see (HttpRequest::test_seams).
#pragma once

#include <string>
#include <vector>

#include "app/managed_state.h"

namespace karvelo::net {

struct HttpTestSeams {
  std::string ca_file{};               // empty: the system's trust store
  std::vector<std::string> resolve{};  // empty: names resolve as the system resolves them
};

// The seams registered in `state`, or none (the system's trust store and resolver).
HttpTestSeams http_test_seams(const app::ManagedState& state);

}  // namespace karvelo::net
