// The timers of the headless front end's connections (see connection_limits.h): each one's wait
// for a request, which starts when it is taken and again once the kernel holds nothing more of
// its last answer; the rate at which its peer takes what it is sent, at least the minimum rate
// over each write timeout; and its kernel send buffer, sized by what it has shown. The one
// sweep that checks them runs on the main loop while any connection is held; which connections
// it goes over, and what becomes of one whose time is up, is ConnectionLimits'. Main thread only.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "shell/headless/connection_bounds.h"
#include "shell/ipc/glib_ptr.h"

namespace karvelo::shell {

// A timeout on the main loop of the calling thread (libsoup's own context).
AttachedSource main_loop_timeout(guint ms, GSourceFunc callback, gpointer data);

// The bytes the kernel has not yet had acknowledged on `fd`, or -1.
int unsent_in_kernel(int fd);

// What the timers know of one connection.
struct ConnectionTimes {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;  // set while it waits for a request
  bool drain_first = false;  // its wait starts once the kernel has sent its last answer
  // Its kernel send buffer once set: the page's (true) or a stranger's (false).
  std::optional<bool> send_buffer;
  uint64_t window_acked = 0;       // bytes the peer had acknowledged when the window began
  Clock::time_point window_start;  // the rate window began (or it had nothing unsent)
};

// What a sweep finds of a connection.
enum class Lapse { kNone, kRequestTimeout, kTooSlow };

class ConnectionTimers {
 public:
  using Clock = ConnectionTimes::Clock;

  explicit ConnectionTimers(const ConnectionBounds& bounds) : bounds_(bounds) {}

  // What a stranger's socket is asked for (the kernel doubles it): its share of what all
  // places together may hold.
  void share_stranger_buffers(std::size_t places);

  // A connection taken at `now`: its wait for a request runs; for one taken past the caps that
  // has sent nothing yet (`silent`), only as long as a browser takes to send on a connection it
  // opened (the first request grace), until its first bytes come.
  ConnectionTimes taken(Clock::time_point now, bool silent) const;
  // The first bytes of a connection taken silent at `accepted` have come: it has the whole
  // request timeout.
  void first_bytes(ConnectionTimes& times, Clock::time_point accepted) const;
  // The connection of `fd` waits for its next request: its wait runs now, or once the kernel
  // has sent what it holds of the last answer (a client that takes its answer slowly is not
  // cut off inside it; the write rate bounds the meantime).
  void request_started(int fd, ConnectionTimes& times) const;
  // A request has come whole, or the connection is closed: its wait stops.
  static void stop_waiting(ConnectionTimes& times);
  // Sizes the kernel send buffer of `fd` by what it has shown (`page`), before its first answer
  // and when it shows the page later.
  void size_send_buffer(int fd, ConnectionTimes& times, bool page) const;
  // Whether the time of the connection of `fd` is up at `now`; `check_writes` also checks the
  // rate of its peer.
  Lapse check(int fd, ConnectionTimes& times, Clock::time_point now, bool check_writes) const;

  // Runs `sweep` on `self` every tick from now on, unless it runs already; it goes on while it
  // answers G_SOURCE_CONTINUE.
  void arm(GSourceFunc sweep, gpointer self);
  // Counts a sweep; answers whether this one checks the write rates too.
  bool next_sweep_checks_writes() { return ++sweeps_ % kWriteCheckSweeps == 0; }
  // The sweep has stopped by itself.
  void sweep_ended() { sweep_.reset(); }

 private:
  // How often the sweep runs while any connection is held; the write rates are checked every
  // kWriteCheckSweeps sweeps.
  static constexpr guint kSweepMs = 250;
  static constexpr unsigned kWriteCheckSweeps = 4;

  bool write_too_slow(int fd, ConnectionTimes& times, Clock::time_point now) const;

  const ConnectionBounds& bounds_;
  int stranger_send_buffer_ = 0;
  AttachedSource sweep_;
  uint64_t sweeps_ = 0;
};

}  // namespace karvelo::shell
