// The updater's HTTPS GET over libcurl, until the network layer's client serves it: https
// only (also after redirects), the request's certificate authorities, the body checked against
// its announced length. Safe from any thread; each call has its own handle.
#pragma once

#include "shell/plugins/updater/update_fetch.h"

namespace karvelo::shell {

// An UpdateFetch; see update_fetch.h for what it answers.
std::optional<std::string> https_get(const UpdateFetchRequest& request,
                                     const UpdateFetchSink& sink);

}  // namespace karvelo::shell
