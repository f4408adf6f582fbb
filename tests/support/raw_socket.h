// A plain TCP client of a loopback server for tests that speak HTTP or WebSocket frames by
// hand (idle connections, oversized bodies, fragmented messages). Every wait is bounded.
// Used from one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace karvelo::testing {

class RawSocket {
 public:
  // Connects to 127.0.0.1:`port`, from `source` (another loopback address) when given; not
  // connected when the server has not taken the connection within `connect_timeout`. A
  // `receive_buffer` above 0 is the socket's receive buffer (SO_RCVBUF), set before it
  // connects, so that the server's sending stalls once that much is unread.
  explicit RawSocket(uint16_t port, const char* source = nullptr,
                     std::chrono::milliseconds connect_timeout = std::chrono::seconds(2),
                     int receive_buffer = 0);
  ~RawSocket();
  RawSocket(RawSocket&& other) noexcept;
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  RawSocket& operator=(RawSocket&& other) noexcept;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Writes all of `bytes` within `timeout`; false when the peer closed or time ran out.
  bool write_all(std::string_view bytes,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Writes what fits without waiting; answers the bytes written, -1 when the connection is gone.
  ssize_t write_some(std::string_view bytes);
  // Whether anything (data or the end) can be read now, waiting up to `timeout`.
  bool readable(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) const;
  // Whether the server has ended the connection (it may have left data unread by us).
  bool peer_closed(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) const;
  // Reads what has come, up to `most` bytes (64 KiB at most), without waiting; empty when
  // nothing has.
  std::string read_some(std::size_t most);
  // Reads until the peer closes, `stop_after` bytes have come or `timeout` passes.
  std::string read_until_closed(std::chrono::milliseconds timeout,
                                std::size_t stop_after = std::string::npos);

 private:
  int fd_ = -1;
};

// The HTTP exchange of one request on a new connection: the whole response, as far as it came
// before the server closed the connection or `timeout` passed. The connection too may take up
// to `timeout`, as a browser's would: a handshake the server's full queue drops is sent again
// a second later, then three.
std::string http_exchange(uint16_t port, std::string_view request,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The channel key that the launch address ("/?token=`token`") hands the page in its
// redirection's fragment; empty when none comes.
std::string channel_key_of(uint16_t port, std::string_view token);

// Upgrades `socket` to a WebSocket on `target` ("/ipc?token=..."), with the page's own Host and
// Origin; answers whether the server switched protocols.
bool websocket_upgrade(RawSocket& socket, uint16_t port, std::string_view target);
// One client frame (masked, with a zero key so the payload goes as it is).
std::string websocket_frame(uint8_t opcode, bool final_fragment, std::string_view payload);

}  // namespace karvelo::testing
