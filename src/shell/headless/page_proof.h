// What a request shows of the page: its token, or nothing. The token comes as the value of a
// "token=" pair: in the launch address's query, the channel's, and the path of the page's own
// files ("/token=<TOKEN>/...", see page_address.h). Only a secret that the browser sends to this
// server alone stands for the page: a cookie is sent to every port of the host, so whoever runs
// a server there may hold it, and none is shown or set. Pure: safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::shell {

enum class PageProof { kNone, kToken };

// The page's secrets. A restart hands them on with the port.
struct PageSecrets {
  // Shown by every request of the page: its files' addresses carry it, so whatever the page
  // starts (its worker too) can read it.
  std::string token;
  // Shown only by the page's channel: handed to the page's document alone, in the fragment of
  // the launch address's redirection, which no request carries and no worker sees.
  std::string channel_key;
};

// Whether two secrets are equal, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

// What the bytes of a request head show, as far as they have come: the token as the value of
// a "token=" pair anywhere in them.
PageProof proof_in(std::string_view head, const PageSecrets& secrets);

}  // namespace karvelo::shell
