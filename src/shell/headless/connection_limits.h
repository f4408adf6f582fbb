// The listening socket of the headless front end and the bounds on the connections it takes.
// Accepting here rather than in libsoup means a failed accept (no descriptor left) only
// pauses accepting for a moment instead of ending it. A connection waits in one epoll set
// (a single source of the main loop however many wait) until it has something to read, and
// only then goes to libsoup, so idle connections cost the main loop nothing.
// Connections are capped in total and per peer address. Past a cap a few more are taken on
// trial; when the trial places are taken too, the oldest connection that never showed the page
// is closed to make room: the oldest idle one (waiting for a request past the first-request
// grace, trial ones included) if there is one, else the oldest being answered, else the oldest
// just opened, else the oldest whose request has come but is not read yet. A trial
// connection whose first request shows the page (its token or its cookie) gets in, and the
// oldest connection that never showed it is closed to make room; any other is refused. A
// connection is closed when it has not sent a complete request within the request timeout of
// being opened (or of its last answer having been taken: the timeout starts once the kernel
// holds nothing more of it), and when the peer takes what it is sent slower than the minimum
// rate over a write timeout. Each accepted socket's kernel send buffer is capped, so that all
// places together hold at most `kernel_send_in_all` there. Main thread only.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "shell/headless/start_error.h"
#include "shell/headless/unique_fd.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/gobject_ref.h"

namespace karvelo::shell {

struct ConnectionBounds {
  std::size_t total = 1024;
  std::size_t per_peer = 512;
  std::chrono::milliseconds request_timeout = std::chrono::seconds(5);
  // While a connection has bytes unsent, its peer must take at least `min_send_rate` bytes a
  // second, measured over each `write_timeout`.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(10);
  uint64_t min_send_rate = 16u << 10;
  // Connections taken past the caps until their first request shows the token or not.
  std::size_t on_trial = 16;
  // A connection opened this recently is not taken for an idle one: a browser opens its
  // connections a moment before it sends on them.
  std::chrono::milliseconds first_request_grace = std::chrono::seconds(1);
  // What all pages together may leave unread (see output_budget.h).
  uint64_t unsent_in_all = 512ull << 20;
  // What the kernel send buffers of all places together may hold.
  uint64_t kernel_send_in_all = 64ull << 20;
};

// Raises the soft limit on open descriptors to the hard one; answers the soft limit in force.
uint64_t raise_descriptor_limit();

class ConnectionLimits {
 public:
  // Hands each accepted connection to `server`, which must outlive this object.
  ConnectionLimits(SoupServer* server, ConnectionBounds bounds);
  ~ConnectionLimits();
  ConnectionLimits(const ConnectionLimits&) = delete;
  ConnectionLimits& operator=(const ConnectionLimits&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port), or on `inherited` when given: a socket
  // already listening there that a restart handed on, which this object then owns. Answers the
  // reason when the port cannot be bound.
  StartResult listen(uint16_t port, int inherited = -1);
  // The listening socket's descriptor (-1 before listen), to hand on across a restart.
  int listening_fd() const { return socket_ ? g_socket_get_fd(socket_.get()) : -1; }
  uint16_t port() const { return port_; }

  // The connection from `remote` starts waiting for a request: its timeout runs.
  void request_started(GSocketAddress* remote);
  // The connection from `remote` has sent a complete request (`shows_page`: with the page's
  // token or cookie): its timeout stops. Answers false when the connection was taken on trial
  // and the request does not show the page; it is then to be refused and closed.
  bool request_complete(GSocketAddress* remote, bool shows_page);
  // The socket of the open connection from `remote`, or null.
  GSocket* socket_of(GSocketAddress* remote) const;
  // The connections held now, on trial and waiting ones included.
  std::size_t held() const { return connections_.size(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Tracked {
    std::string peer;
    std::string remote;
    uint64_t order = 0;  // the how-manieth accepted
    Clock::time_point accepted;
    std::optional<Clock::time_point> deadline;  // set while it waits for a request
    bool drain_first = false;  // its timeout starts once the kernel has sent its last answer
    bool on_trial = false;
    bool trusted = false;            // a request of it showed the page
    bool closing = false;            // closed: it no longer holds a place
    uint64_t window_acked = 0;       // bytes the peer had acknowledged when the window began
    Clock::time_point window_start;  // the rate window began (or it had nothing unsent)
  };

  static gboolean on_incoming(GSocket*, GIOCondition, gpointer self) noexcept;
  static gboolean on_readable(gint, GIOCondition, gpointer self) noexcept;
  static gboolean on_resume(gpointer self) noexcept;
  static gboolean on_sweep(gpointer self) noexcept;
  static void on_finalized(gpointer self, GObject* connection) noexcept;
  // Learns the port and starts accepting on the listening socket.
  StartResult listening();
  void watch();
  void accept_some(GSocket* socket);
  void hand_over_ready();
  // Counts out a connection that is gone.
  void forget(GObject* connection);
  // Closes the connections past their timeouts; answers whether to sweep again.
  gboolean sweep();
  void accept_one(GSocket* client);
  void park(GSocketConnection* connection);
  void hand_over(GSocketConnection* connection);
  void close(GObject* connection, Tracked& tracked);
  // Gives up the place (or trial place) of `tracked`.
  void release_place(Tracked& tracked);
  bool past_caps(const std::string& peer) const;
  bool past_peer_cap(const std::string& peer) const;
  // Where a connection stands among those to close for room (lower first; the older first
  // within a rank), `young` the time from which one is just opened: nothing for one never
  // closed for room (the page's own, and a trial one that is being answered or has its request
  // unread).
  std::optional<int> room_rank(GObject* connection, const Tracked& tracked,
                               Clock::time_point young) const;
  // Closes the connection that never showed the page first in line for room, from `peer`
  // when given.
  bool close_oldest_untrusted(const std::string* peer);
  // Makes room for one more connection of `peer`; answers false when none can be closed.
  bool make_room(const std::string& peer);
  // Whether the peer takes what it is sent slower than the minimum rate.
  bool write_too_slow(int fd, Tracked& tracked, Clock::time_point now);
  void arm_sweep();
  Tracked* find(GSocketAddress* remote);

  SoupServer* server_;
  ConnectionBounds bounds_;
  GObjectRef<GSocket> socket_;
  uint16_t port_ = 0;
  AttachedSource watch_;
  AttachedSource resume_;
  AttachedSource sweep_;
  UniqueFd waiting_set_;  // epoll set of the connections not yet handed over
  AttachedSource waiting_source_;
  uint64_t accepted_ = 0;
  uint64_t sweeps_ = 0;
  int send_buffer_ = 0;     // asked for each accepted socket (the kernel doubles it)
  std::size_t placed_ = 0;  // connections holding a place (not on trial, not closing)
  std::size_t on_trial_ = 0;
  std::unordered_map<GObject*, Tracked> connections_;               // by GSocketConnection
  std::unordered_map<int, GObjectRef<GSocketConnection>> waiting_;  // by descriptor
  std::unordered_map<std::string, GObject*> by_remote_;             // "address:port" -> connection
  std::unordered_map<std::string, std::size_t> per_peer_;           // places per peer
};

}  // namespace karvelo::shell
