// What the updater needs of the network: one HTTPS GET whose body arrives in pieces. The
// updater does not speak HTTP itself; the start-up hands it a fetch function (the shell comes
// before the network layer, so it cannot reach the network client on its own). Called on a
// worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo::shell {

struct UpdateFetchRequest {
  std::string url;  // https only
  // A body longer than this is refused; 0: no limit.
  uint64_t max_bytes = 0;
};

struct UpdateFetchSink {
  // Once, before the first piece: the body's announced length, if the server sent one.
  std::function<void(std::optional<uint64_t> content_length)> started;
  // Each piece of the body, in order; answering false stops the transfer (the fetch then
  // answers that it ended early).
  std::function<bool(std::string_view piece)> piece;
};

// Fetches the request's address (redirects only to https). Answers nothing once the whole
// body has arrived with a 200, else the reason ("HTTP 404", a body cut short of its announced
// length, the TLS or connection failure, a body over the limit).
using UpdateFetch =
    std::function<std::optional<std::string>(const UpdateFetchRequest&, const UpdateFetchSink&)>;

}  // namespace karvelo::shell
