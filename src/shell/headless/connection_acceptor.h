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
//
// A connection from the page's own address that has sent nothing yet is held here first, as the
// kernel's deferred accept holds it while its queue has room: until its first bytes come, its
// peer closes, or a second has passed (`silent_hold`), then it is judged again. A flood of
// connects from there that close as soon as they open so ends here, and the browser's connection
// opened a moment before its request never waits among the flood's on the main loop's trial
// places, where it would be the oldest and the first to make room. (A stranger has no trial
// place: under the caps it takes a place at once, past them it is dropped here.) At most a
// quarter of the descriptors the process may open (and 4096) are held: past that, the oldest goes
// on to the main loop at once.
#pragma once

#include <glib.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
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
  // connection handed on; one that has sent nothing is held up to `silent_hold` first.
  ConnectionAcceptor(int listener, PageSecrets secrets, std::chrono::milliseconds silent_hold,
                     Take take);
  ~ConnectionAcceptor();
  ConnectionAcceptor(const ConnectionAcceptor&) = delete;
  ConnectionAcceptor& operator=(const ConnectionAcceptor&) = delete;

  // The caps as they stand now, for the verdicts given here: full for strangers (connections
  // from other addresses than the page's), full for everyone. Main loop only.
  void publish_caps(bool full_for_strangers, bool full);
  // The connections accepted and not yet taken by the main loop: held, or handed on.
  std::size_t holding();
  // Stops accepting and waits for the threads to end; connections accepted and not yet taken
  // are closed. Main loop only; also done when the object goes.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  // A connection held until its first bytes come.
  struct Silent {
    AcceptedConnection accepted;
    uint64_t serial = 0;  // tells it from a later connection of the same descriptor
    Clock::time_point until;
  };
  // What the wait found ready.
  struct Ready {
    bool stopped = false;
    bool listener = false;
    bool silent = false;
  };

  static gboolean on_handed(gint, GIOCondition, gpointer self) noexcept;
  void accept_until_stopped();
  // Waits until the listening socket has a connection (unless `paused`), a held one has news,
  // the oldest held one's time is up, or accepting is to stop.
  Ready wait(bool paused);
  // Takes what the listening socket holds, until it holds nothing, room to hand on runs out or
  // accepting is to stop; answers whether accepting failed for a reason that calls for a pause.
  bool accept_queued(RequestHeadPeek& peek);
  // Looks again at the held connections that have news.
  void look_at_silent(RequestHeadPeek& peek);
  // Hands on the held connections whose time is up.
  void release_expired();
  // Gives `accepted` its verdict here: closes it, holds one from the page's address while it has
  // sent nothing (until `until`, when it is held already), or hands it on.
  void sort(AcceptedConnection accepted, RequestHeadPeek& peek,
            std::optional<Clock::time_point> until);
  void hold(AcceptedConnection accepted, Clock::time_point until);
  // Takes the held connection of `fd` out (an empty one when it is not held).
  AcceptedConnection unhold(int fd);
  void hand_on(AcceptedConnection accepted);
  void take_handed();

  int listener_;
  const PageSecrets secrets_;
  const std::chrono::milliseconds silent_hold_;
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
  const std::size_t silent_most_;
  app::Descriptor silent_set_{-1};  // epoll set of the held connections, one event each
  std::mutex silent_mutex_;
  std::unordered_map<int, Silent> silent_;             // by descriptor; silent_mutex_
  std::deque<std::pair<int, uint64_t>> silent_order_;  // oldest first; silent_mutex_
  uint64_t silent_serial_ = 0;                         // silent_mutex_
  std::vector<std::thread> threads_;
};

}  // namespace karvelo::shell
