// The hosts a request reaches without a proxy, as libcurl's no-proxy list. A loopback address
// (127.0.0.0/8, "localhost" and its subdomains, ::1, and 127.0.0.0/8 mapped into IPv6,
// ::ffff:127.0.0.0/104) is never reached through one, as browsers treat them: what a local
// server is sent (a token, say) stays on the machine. Reads the environment; safe from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/url/url.h"

namespace karvelo::net {

// libcurl's no-proxy list (comma-separated, no blanks) for a request to `url`: the entries of
// its own proxy's list when it has one (`request_list`), else the system's no_proxy or
// NO_PROXY, each with the loopback addresses added, and the address of `url` itself when it is
// an IPv6 loopback one (libcurl 7.88 matches no IPv6 network against a bracketed host, only
// the address itself); "*" alone when an entry is "*".
std::string direct_hosts(const std::optional<std::vector<std::string>>& request_list,
                         const Url& url);

// Whether the host of `url` is one of the loopback hosts above, which no proxy ever reaches.
bool is_loopback_host(const Url& url);

}  // namespace karvelo::net
