// The listening socket of the headless front end and the bounds on the connections it takes.
// Accepting here rather than in libsoup means a failed accept (no descriptor left) only
// pauses accepting for a moment instead of ending it, and a connection refused costs a few
// system calls, no object: connections are accepted on threads of their own
// (connection_acceptor.h), where one whose peer has closed already, and one past the caps from
// another address than the page's that has not sent its whole head, are dropped straight after
// the accept, before anything is made for it, so that accepting keeps ahead of a flood of
// connects and the kernel's queue empties while it lasts. A connection waits in one epoll set (a
// single source of the main loop however many wait) until its request has come, and only then goes
// to libsoup, so idle connections cost the main loop nothing; once part of its head has come, its
// later pieces are looked for every few hundredths of a second rather than woken for, so a
// client that sends a byte at a time costs no wake-up per byte. Each wake takes what is queued
// for a time slice.
//
// What a connection is is decided from the bytes the kernel holds for it, before libsoup reads
// them: at accept and each time more of its head comes, its request head is looked at in place
// (request_head_peek.h) for the page's token; later requests are judged by the server. Who gets
// in past the caps and who makes room is admission_policy.h's, the timers are
// connection_timers.h's; this class keeps the counts and the waiting set. A connection that has
// shown the page is never closed to make room; one whose peer has closed before sending is dropped
// at once.
//
// Connections are capped in total and per peer address; the token's are let in past the caps,
// everyone else counts against them, whatever cookies they send, and some places of the total are
// kept for the page's own address (the browser's, 127.0.0.1). A connection is closed when it
// has not sent a complete request within the request timeout of being opened (or of its last
// answer having been taken: the timeout starts once the kernel holds nothing more of it), and
// when the peer takes what it is sent slower than the minimum rate over a write timeout. A
// stranger's kernel send buffer is capped, so that all places together hold at most
// `kernel_send_in_all` there; the page's is large, so its replies move at loopback speed. The
// total cap is at most half the descriptors the process may open (start-up raises that limit).
// Main thread only.
#pragma once

#include <libsoup/soup.h>
#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/files.h"
#include "shell/headless/admission_policy.h"
#include "shell/headless/connection_acceptor.h"
#include "shell/headless/connection_bounds.h"
#include "shell/headless/connection_timers.h"
#include "shell/headless/page_proof.h"
#include "shell/headless/request_head_peek.h"
#include "shell/headless/start_error.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/gobject_ref.h"

namespace karvelo::shell {

class ConnectionLimits {
 public:
  // Hands each accepted connection to `server`, which must outlive this object; `secrets` are
  // what the page's requests show.
  ConnectionLimits(SoupServer* server, ConnectionBounds bounds, PageSecrets secrets);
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
  // Accepts no more connections: they wait in the kernel's queue for whoever listens next.
  void stop_accepting();

  // The connection from `remote` starts waiting for a request: its timeout runs.
  void request_started(GSocketAddress* remote);
  // The connection from `remote` has sent a complete request, showing `proof`: its timeout
  // stops, and one that shows the page is the page's from now on.
  void request_complete(GSocketAddress* remote, PageProof proof);
  // The socket of the open connection from `remote`, or null.
  GSocket* socket_of(GSocketAddress* remote);
  // The connections held now, on trial and waiting ones included, and those the acceptor has
  // not handed over yet.
  std::size_t held() const { return connections_.size() + (acceptor_ ? acceptor_->holding() : 0); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Tracked {
    std::string peer;
    std::string remote;
    uint64_t order = 0;  // the how-manieth accepted
    Clock::time_point accepted;
    ConnectionTimes times;
    bool on_trial = false;
    bool parked = false;  // in the waiting set: its first head has not all come, not handed over
    PageProof proof = PageProof::kNone;  // the most a request of it showed of the page
    HeadScan scan;                       // the looks at its first head so far
    bool closing = false;                // closed: it no longer holds a place
  };
  using Entry = std::pair<GObject* const, Tracked>;

  static gboolean on_readable(gint, GIOCondition, gpointer self) noexcept;
  static gboolean on_sweep(gpointer self) noexcept;
  static gboolean on_part_heads(gpointer self) noexcept;
  static void on_finalized(gpointer self, GObject* connection) noexcept;
  // Learns the port and starts accepting on the listening socket.
  StartResult listening();
  void hand_over_ready();
  // Looks at the head of the waiting connection of `fd` again (`peer_gone`: its peer has closed
  // or reset) and judges it.
  void consider(int fd, bool peer_gone);
  // Adds `fd` to the waiting set, woken by its first bytes unless part of its head has come
  // (`part`), and by its peer's close; answers whether it was added.
  bool park(int fd, bool part);
  // Looks at the head of the waiting connection of `fd` again at the next look at part heads.
  void look_later(int fd);
  // Looks again at the heads that have come in part; answers whether any is left.
  gboolean look_at_part_heads();
  // Counts out a connection that is gone.
  void forget(GObject* connection);
  // Closes the connections past their timeouts; answers whether to sweep again.
  gboolean sweep();
  // Judges a connection the acceptor has handed on, by the look at its head it took.
  void accept_one(AcceptedConnection accepted);
  // Takes the connection on, placed or on trial, into the waiting set, with the look at its
  // head so far.
  void take(AcceptedConnection accepted, const std::string& peer, bool on_trial, HeadScan scan);
  // Decides a connection on trial whose head has come further; answers whether it is to be
  // handed over now.
  bool judge(Entry& entry, const HeadSoFar& head);
  // Takes the waiting connection of `fd` out of the waiting set; answers it, to be let go once
  // its entry is no longer used (or null when it was not waiting).
  GObjectRef<GSocketConnection> unpark(int fd);
  void hand_over(GSocketConnection* connection, Tracked& tracked);
  void close(GObject* connection, Tracked& tracked);
  // Answers the refusal and closes.
  void refuse(GObject* connection, Tracked& tracked);
  // Gives up the place (or trial place) of `tracked`.
  void release_place(Tracked& tracked);
  void take_place(Tracked& tracked);
  // Tells the acceptor whether the caps are full, after a place is taken or given up.
  void publish_caps();
  // The places of the total open to connections from the page's address, or from others.
  std::size_t places_for(bool page_address) const;
  bool past_caps(const std::string& peer) const;
  bool past_peer_cap(const std::string& peer) const;
  // Looks at the head of a waiting connection again, keeping the most it showed of the page.
  HeadSoFar look_again(Entry& entry);
  // Makes room for a head of `peer` still to come by closing the stranger the policy ranks
  // first (from `peer` when it is past its own cap); answers false when none can be closed.
  bool make_room(const std::string& peer);
  // Sizes the kernel send buffer of a connection by what it has shown.
  void size_send_buffer(int fd, Tracked& tracked);
  void arm_sweep();
  Entry* find(GSocketAddress* remote);

  SoupServer* server_;
  ConnectionBounds bounds_;
  ConnectionTimers timers_{bounds_};
  PageSecrets secrets_;
  GObjectRef<GSocket> socket_;
  uint16_t port_ = 0;
  app::Descriptor waiting_set_{-1};  // epoll set of the connections not yet handed over
  AttachedSource waiting_source_;
  uint64_t accepted_ = 0;
  std::size_t placed_ = 0;  // connections holding a place (not on trial, not closing)
  std::size_t on_trial_ = 0;
  RequestHeadPeek peek_;
  std::unordered_map<GObject*, Tracked> connections_;               // by GSocketConnection
  std::unordered_map<int, GObjectRef<GSocketConnection>> waiting_;  // by descriptor
  std::unordered_map<std::string, GObject*> by_remote_;             // "address:port" -> connection
  std::unordered_map<std::string, std::size_t> per_peer_;           // places per peer
  std::unordered_set<int> part_heads_;  // waiting connections whose head has come in part
  AttachedSource part_head_looks_;
  std::unique_ptr<ConnectionAcceptor> acceptor_;  // last made, first gone
};

}  // namespace karvelo::shell
