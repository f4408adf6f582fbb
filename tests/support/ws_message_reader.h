// The messages a WebSocket server sends on a RawSocket, read in large blocks (libsoup's client
// reads 1 KiB at a time, which caps what a benchmark can see of the server). Unfragmented data
// frames only, as the headless front end sends them; pings and pongs are skipped (pongs
// counted). Used from one thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/raw_socket.h"

namespace karvelo::testing {

class WsMessageReader {
 public:
  explicit WsMessageReader(RawSocket& socket) : socket_(socket) {}

  // The payload of the next data message, valid until the next call; none when the server
  // closed, sent a close frame or a fragment, or nothing came within `timeout`.
  std::optional<std::string_view> next(std::chrono::milliseconds timeout);
  // The pongs skipped so far.
  std::size_t pongs() const { return pongs_; }

 private:
  // Whether a whole frame starts at `begin_`; sets its header size and payload size.
  bool frame_ready(std::size_t& header, std::size_t& payload) const;

  RawSocket& socket_;
  std::string buffer_;
  std::size_t begin_ = 0;  // start of the unread bytes
  std::size_t end_ = 0;    // end of the bytes read so far
  std::size_t pongs_ = 0;
};

}  // namespace karvelo::testing
