// The listening socket of the headless front end and the bounds on the connections it takes.
// Accepting here rather than in libsoup means a failed accept (no descriptor left) only
// pauses accepting for a moment instead of ending it. A connection waits in one epoll set
// (a single source of the main loop however many wait) until it has something to read, and
// only then goes to libsoup, so idle connections cost the main loop nothing.
// Connections are capped in total and per peer address. Past a cap a few more are taken on
// trial: one whose first request carries the page's token gets in, and the oldest connection
// that never showed the token is closed to make room; any other is refused. A connection is
// closed when it has not sent a complete request within the request timeout of being opened
// (or of its last answer), and when it leaves what it was sent untaken (the peer acknowledges
// no byte) for the write timeout. Main thread only.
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
  std::chrono::milliseconds write_timeout = std::chrono::seconds(10);
  // Connections taken past the caps until their first request shows the token or not.
  std::size_t on_trial = 16;
  // What all pages together may leave unread (see output_budget.h).
  uint64_t unsent_in_all = 512ull << 20;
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
  // The connection from `remote` has sent a complete request (`shows_token`: with the page's
  // token): its timeout stops. Answers false when the connection was taken on trial and the
  // request does not show the token; it is then to be refused and closed.
  bool request_complete(GSocketAddress* remote, bool shows_token);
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
    std::optional<Clock::time_point> deadline;
    bool on_trial = false;
    bool trusted = false;  // a request of it showed the token
    bool closing = false;
    uint64_t acked = 0;          // bytes the peer had acknowledged at the last sweep
    Clock::time_point progress;  // when the peer last took a byte (or had nothing to take)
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
  // Closes the oldest connection that never showed the token, from `peer` when given.
  bool close_oldest_untrusted(const std::string* peer);
  bool write_stalled(GObject* connection, Tracked& tracked, Clock::time_point now);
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
  std::size_t on_trial_ = 0;
  std::unordered_map<GObject*, Tracked> connections_;               // by GSocketConnection
  std::unordered_map<int, GObjectRef<GSocketConnection>> waiting_;  // by descriptor
  std::unordered_map<std::string, GObject*> by_remote_;             // "address:port" -> connection
  std::unordered_map<std::string, std::size_t> per_peer_;           // connections not on trial
};

}  // namespace karvelo::shell
