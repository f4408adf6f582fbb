// Taking connections off the headless front end's listening socket, on threads of their own.
// A flood of connects from other local processes is met with the CPU share of these threads, not
// with what the main loop has left while it serves the page: on two busy cores one thread that
// accepts (and the main loop it shares) falls behind four flooding processes, the kernel's queue
// fills and the browser's connects are dropped, waiting out their retransmissions; two keep the
// queue empty.
//
// Each connection gets its first look at its request head here (request_head_peek.h) and the
// admission policy's verdict with the caps as the main loop last published them: one it drops or
// refuses (its peer has closed, or a stranger past the caps) costs a few system calls on these
// threads and nothing on the main loop. The rest, with the look so far, are handed to the main
// loop in the order they came, which judges them again against the caps as they stand then.
// A stale "full" can only turn away a stranger a moment early; a stale "not full" only hands on
// one the main loop then judges itself. At most `kHandedMost` wait to be taken: past that,
// accepting waits and connections wait in the kernel.
#pragma once

#include <glib.h>
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/files.h"
#include "shell/headless/page_proof.h"
#include "shell/headless/request_head_peek.h"
#include "shell/ipc/glib_ptr.h"

namespace karvelo::shell {

// A connection accepted and not yet taken on: its descriptor, its peer and the look at its head.
struct AcceptedConnection {
  app::Descriptor fd{-1};
  sockaddr_in address{};
  HeadScan scan;
};

// Whether the address is the one the page's browser connects from (127.0.0.1).
bool from_page_address(const sockaddr_in& address);

class ConnectionAcceptor {
 public:
  using Take = std::function<void(AcceptedConnection)>;

  // Accepts on `listener` (non-blocking, owned by the caller, open until this object is gone)
  // and calls `take` on the thread whose default main context is current now, for each
  // connection handed on.
  ConnectionAcceptor(int listener, PageSecrets secrets, Take take);
  ~ConnectionAcceptor();
  ConnectionAcceptor(const ConnectionAcceptor&) = delete;
  ConnectionAcceptor& operator=(const ConnectionAcceptor&) = delete;

  // The caps as they stand now, for the verdicts given here: full for strangers (connections
  // from other addresses than the page's), full for everyone. Main loop only.
  void publish_caps(bool full_for_strangers, bool full);
  // Stops accepting and waits for the threads to end; connections accepted and not yet taken
  // are closed. Main loop only; also done when the object goes.
  void stop();

 private:
  static gboolean on_handed(gint, GIOCondition, gpointer self) noexcept;
  void accept_until_stopped();
  // Takes what the listening socket holds, until it holds nothing, room to hand on runs out or
  // accepting is to stop; answers whether accepting failed for a reason that calls for a pause.
  bool accept_queued(RequestHeadPeek& peek);
  // Gives `accepted` its verdict here: closes it, or hands it on.
  void sort(AcceptedConnection accepted, RequestHeadPeek& peek);
  void hand_on(AcceptedConnection accepted);
  // Waits until the listening socket has a connection, `pause_ms` has passed (-1: no pause)
  // or accepting is to stop; answers false for the last.
  bool wait_for_connection(int pause_ms);
  void take_handed();

  int listener_;
  const PageSecrets secrets_;
  Take take_;
  std::atomic<bool> strangers_full_{false};
  std::atomic<bool> full_{false};
  std::atomic<bool> stopping_{false};
  app::Descriptor stop_signal_{-1};    // eventfd: readable once accepting is to stop
  app::Descriptor handed_signal_{-1};  // eventfd: readable while connections wait to be taken
  AttachedSource handed_source_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<AcceptedConnection> handed_;  // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace karvelo::shell
