// What a request shows of the page: its token (the launch address's), its cookie (set by the
// answer to a request with the token), or neither. Only the token is unbounded: a cookie is
// sent to every port of the host, so whoever runs a server there may hold it. Pure: safe from
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::shell {

enum class PageProof { kNone, kCookie, kToken };

// The secrets a page shows. A restart hands both on with the port.
struct PageSecrets {
  std::string token;
  std::string cookie_name;  // "karvelo_page_<PORT>": cookies do not tell ports apart
  std::string cookie_secret;
};

// Whether two secrets are equal, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// What the bytes of a request head show, as far as they have come: the token as the value of
// a "token=" pair, or the cookie secret as the value of a "<cookie_name>=" pair, anywhere in
// them. Answers the strongest proof found.
PageProof proof_in(std::string_view head, const PageSecrets& secrets);

}  // namespace karvelo::shell
