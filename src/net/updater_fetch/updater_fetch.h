// The updater's HTTPS GET over the network layer's client, which the start-up hands to the
// updater plugin (the shell comes before the network layer). Every hop is https: redirects are
// followed here, one at a time, and an address of any other scheme ends the fetch. Safe from any
// thread; each call is self-contained.
#pragma once

#include "net/http/http_test_seams.h"
#include "shell/plugins/updater/update_fetch.h"

namespace karvelo::net {

// An UpdateFetch (with the client's test seams bound); see shell/plugins/updater/update_fetch.h
// for what it answers.
std::optional<std::string> fetch_update_file(const shell::UpdateFetchRequest& request,
                                             const shell::UpdateFetchSink& sink,
                                             const HttpTestSeams& seams = {});

}  // namespace karvelo::net
