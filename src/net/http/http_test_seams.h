// Settings that only tests give the HTTP client: a PEM file of certificate authorities to trust
// in place of the system's store (loopback TLS servers), and names pinned to addresses
// ("name:port:address"), so that a loopback server can stand for a public name; the address
// policy still holds for pinned names. The executable takes them from command-line options
// that only the tests pass; nothing reads them from the environment or from a ".env" file.
// Set them before the requests that should see them; each request reads them once, at its
// start. Safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace karvelo::net {

struct HttpTestSeams {
  std::string ca_file{};               // empty: the system's trust store
  std::vector<std::string> resolve{};  // empty: names resolve as the system resolves them
};

void set_http_test_seams(HttpTestSeams seams);
HttpTestSeams http_test_seams();

}  // namespace karvelo::net
