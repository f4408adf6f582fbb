// The plain TCP test client; see raw_socket.h.
#include "support/raw_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace karvelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Drives loopback TCP connections over a non-blocking descriptor, leaving the waiting to poll.
// Operations that may wait several times fix a deadline at the start and turn what is left of it
// into each poll timeout, cut off at zero because poll takes a negative one as no limit.
// http_exchange() spends one connection on a whole request, and channel_key_of() reads the key
// from such an answer. websocket_upgrade() instead works on the caller's connection, which can
// then carry frames from websocket_frame().
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// True also for an error or a hang-up, which poll reports unasked; the caller's next socket call
// then shows what happened.
bool wait_for(int fd, short events, std::chrono::milliseconds timeout, short* revents = nullptr) {
  pollfd entry{fd, events, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  if (revents) *revents = entry.revents;
  return ready > 0;
}

}  // namespace

RawSocket::RawSocket(uint16_t port, const char* source, std::chrono::milliseconds connect_timeout,
                     int receive_buffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // The scale of the receive window is settled in the handshake, so the buffer size has to be set
  // before connect.
  if (receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  if (source) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(std::exchange(fd_, -1));
      return;
    }
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
  int error = errno;
  if (error == EINPROGRESS && wait_for(fd_, POLLOUT, connect_timeout)) {
    // Writable means only that the attempt is over; SO_ERROR holds its outcome. After a timeout
    // `error` is still EINPROGRESS, and the descriptor is closed and left at -1.
    socklen_t size = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) return;
  }
  ::close(std::exchange(fd_, -1));
}

RawSocket::~RawSocket() {
  if (fd_ >= 0) ::close(fd_);
}

RawSocket::RawSocket(RawSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ssize_t RawSocket::write_some(std::string_view bytes) {
  // Without MSG_NOSIGNAL, a write to a connection the peer has closed could raise SIGPIPE and end
  // the test process.
  const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n >= 0) return n;
  // A full send buffer counts as 0 bytes sent, which makes write_all() wait and try again.
  return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

bool RawSocket::write_all(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    const ssize_t n = write_some(bytes);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (!bytes.empty() &&
        !wait_for(fd_, POLLOUT, std::chrono::milliseconds(remaining_ms(deadline)))) {
      return false;
    }
  }
  return true;
}

// The end of the stream counts as readable too, so true doesn't promise bytes.
bool RawSocket::readable(std::chrono::milliseconds timeout) const {
  return wait_for(fd_, POLLIN, timeout);
}

bool RawSocket::peer_closed(std::chrono::milliseconds timeout) const {
  short revents = 0;
  // POLLRDHUP shows the peer's shutdown without a read, so unread bytes stay in the socket. The
  // mask leaves out POLLNVAL, which poll also counts as ready.
  return wait_for(fd_, POLLRDHUP, timeout, &revents) && (revents & (POLLRDHUP | POLLHUP | POLLERR));
}

std::string RawSocket::read_some(std::size_t most) {
  std::string out(std::min<std::size_t>(most, 65536), '\0');
  const ssize_t n = ::recv(fd_, out.data(), most, 0);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string RawSocket::read_until_closed(std::chrono::milliseconds timeout,
                                         std::size_t stop_after) {
  const auto deadline = Clock::now() + timeout;
  std::string out;
  char buffer[65536];
  // The limit is tested between reads, so the result can pass it: with `stop_after` 10, a first
  // read of 500 bytes is returned whole.
  while (out.size() < stop_after) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    if (remaining_ms(deadline) == 0 ||
        !wait_for(fd_, POLLIN, std::chrono::milliseconds(remaining_ms(deadline)))) {
      break;
    }
  }
  return out;
}

std::string http_exchange(uint16_t port, std::string_view request,
                          std::chrono::milliseconds timeout) {
  // The timeout applies to connecting, writing and reading in turn, so the call may take about
  // three times as long. A server that keeps the connection open costs the full reading time.
  RawSocket socket(port, nullptr, timeout);
  if (!socket.connected() || !socket.write_all(request, timeout)) return {};
  return socket.read_until_closed(timeout);
}

std::string channel_key_of(uint16_t port, std::string_view token) {
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  const std::string response =
      http_exchange(port, "GET /?token=" + std::string(token) + " HTTP/1.1\r\nHost: " + authority +
                              "\r\nConnection: close\r\n\r\n");
  constexpr std::string_view kKey = "#key=";
  const std::size_t at = response.find(kKey);
  if (at == std::string::npos) return {};
  const std::size_t from = at + kKey.size();
  // The key runs to the end of its header line: "#key=abc\r\n" gives "abc". Without a line end,
  // the length is cut to what remains of the response.
  return response.substr(from, response.find("\r\n", from) - from);
}

bool websocket_upgrade(RawSocket& socket, uint16_t port, std::string_view target) {
  std::string request = "GET ";
  request += target;
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  request += " HTTP/1.1\r\nHost: " + authority + "\r\nOrigin: http://" + authority +
             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!socket.write_all(request)) return false;
  std::string response;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  char c = 0;
  while (response.find("\r\n\r\n") == std::string::npos && remaining_ms(deadline) > 0) {
    // One byte at a time, so that frames sent right behind the head stay in the socket for the
    // caller.
    const ssize_t n = ::recv(socket.fd(), &c, 1, 0);
    if (n == 1) {
      response += c;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      return false;
    } else {
      wait_for(socket.fd(), POLLIN, std::chrono::milliseconds(remaining_ms(deadline)));
    }
  }
  return response.starts_with("HTTP/1.1 101");
}

std::string websocket_frame(uint8_t opcode, bool final_fragment, std::string_view payload) {
  std::string frame;
  // The top bit marks the last fragment: opcode 1 gives 0x81 when final and 0x01 when more follow.
  frame += static_cast<char>((final_fragment ? 0x80 : 0) | opcode);
  const uint64_t size = payload.size();
  // The top bit of the length byte says that the payload is masked, as the protocol demands of
  // clients. Sizes up to 125 fit beside it; 126 and 127 announce a length of two or eight bytes,
  // highest byte first. So 300 becomes 0xFE 0x01 0x2C, and 65536 is the first size in the long
  // form.
  if (size < 126) {
    frame += static_cast<char>(0x80 | size);
  } else if (size < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  }
  frame.append(4, '\0');  // the mask key: zero, so the payload is sent unchanged
  frame += payload;
  return frame;
}

}  // namespace karvelo::testing
