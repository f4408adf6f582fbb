// See socket_reset.h.
#include "shell/headless/socket_reset.h"

#include <sys/socket.h>

#include <string_view>

namespace karvelo::shell {
namespace {

// Gives the steps for dropping a connection: a fixed 503 without a body, sent with its result
// ignored, and a zero linger set before the socket is shut down.
constexpr std::string_view kRefusal =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

}  // namespace

void reset_on_close(int fd) {
  const linger drop{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
}

void shut_down_dropping_unsent(GSocket* socket) {
  reset_on_close(g_socket_get_fd(socket));
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

// MSG_NOSIGNAL keeps a peer that is already gone from raising SIGPIPE.
void send_refusal(int fd) {
  ::send(fd, kRefusal.data(), kRefusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace karvelo::shell
