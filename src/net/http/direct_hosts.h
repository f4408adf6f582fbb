// The hosts a request reaches without a proxy, as libcurl's no-proxy list. A loopback address
// (127.0.0.0/8, "localhost" and its subdomains, ::1) is never reached through one, as browsers
// treat them: what a local server is sent (a token, say) stays on the machine. Reads the
// environment; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace karvelo::net {

// libcurl's no-proxy list (comma-separated, no blanks) for a request: the entries of its own
// proxy's list when it has one (`request_list`), else the system's no_proxy or NO_PROXY, each
// with the loopback addresses added; "*" alone when an entry is "*".
std::string direct_hosts(const std::optional<std::vector<std::string>>& request_list);

}  // namespace karvelo::net
