// See socket_reset.h.
#include "shell/headless/socket_reset.h"

#include <sys/socket.h>

namespace karvelo::shell {

void reset_on_close(int fd) {
  const linger drop{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
}

void shut_down_dropping_unsent(GSocket* socket) {
  reset_on_close(g_socket_get_fd(socket));
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

}  // namespace karvelo::shell
