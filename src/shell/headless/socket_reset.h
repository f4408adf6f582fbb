// Ending a connection at once: what the kernel still holds for the peer is dropped, not kept
// for it, and the peer is told with a reset once the socket is closed; and the refusal a
// connection turned away past the caps is told before.
#pragma once

#include <gio/gio.h>

namespace karvelo::shell {

// Makes the close of `fd` a reset (SO_LINGER of zero): its unsent bytes go with it, and the
// socket leaves nothing behind (no TIME_WAIT).
void reset_on_close(int fd);

// Resets on close and shuts `socket` down both ways, so that whoever reads or writes it (libsoup,
// the waiting set) sees its end now and lets it go.
void shut_down_dropping_unsent(GSocket* socket);

// Sends the refusal (503) on `fd`, without waiting. Over loopback the answer is in the peer's
// queue before a reset that follows, which leaves it there to be read.
void send_refusal(int fd);

}  // namespace karvelo::shell
