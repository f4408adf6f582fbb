// The listening socket and the connection bounds; see connection_limits.h.
#include "shell/headless/connection_limits.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "app/descriptor_limit.h"
#include "app/logger.h"
#include "shell/headless/socket_reset.h"
#include "shell/ipc/callback_guard.h"

namespace karvelo::shell {
namespace {

constexpr std::string_view kLogTarget = "karvelo::headless";
// How long one wake-up hands waiting connections over before the main loop has its turn again:
// short enough that a flood does not hold the page's own requests.
constexpr auto kWakeSlice = std::chrono::milliseconds(20);
// Events taken from the waiting set at once.
constexpr int kEventsPerWait = 64;
// How often a head that has come in part is looked at again: its later pieces wake no one,
// so a client that sends its head a byte at a time costs a look per period, not one per byte.
constexpr guint kPartHeadLookMs = 50;
// How many times room is looked for among the held connections before the newcomer is dropped
// instead (each time the one chosen had shown the page, or its whole head, since its last look).
constexpr int kRoomTries = 4;
// The queue of connections the kernel has completed and not yet handed over, and of those it
// is completing: as deep as the system lets it be (net.core.somaxconn bounds it), so that a
// flood of connects fills it no sooner than it must. Once it is full the kernel answers with SYN
// cookies, and a connection completed by one is handed over at its last ACK without the
// deferred accept's wait, before the browser's request has come; while it is not full, the
// browser's connection waits in the kernel for its first bytes, holding no place here.
constexpr int kListenBacklog = 4096;
// How long the kernel keeps a connection that has sent nothing before handing it over.
constexpr int kDeferAcceptSeconds = 1;

int fd_of(GObject* connection) {
  return g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection)));
}

std::string address_text(GSocketAddress* address, bool with_port) {
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return {};
  auto* inet = G_INET_SOCKET_ADDRESS(address);
  const GCharPtr ip(g_inet_address_to_string(g_inet_socket_address_get_address(inet)));
  std::string text = ip ? ip.get() : "";
  if (with_port) text += ":" + std::to_string(g_inet_socket_address_get_port(inet));
  return text;
}

// The address the page's browser connects from (to 127.0.0.1, the kernel's source is the same).
constexpr std::string_view kPageAddress = "127.0.0.1";

std::string peer_text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

// Closes `fd` with a reset.
void reset(app::Descriptor fd) { reset_on_close(fd.get()); }

// A GSocket owning `fd`, or null. GLib closes the descriptor of a socket it fails to make
// (the finalizer of the half-made GSocket closes whatever descriptor it holds, gsocket.c in
// GLib 2.74), although g_socket_new_from_fd's documentation leaves that to the caller; so it
// is never closed here again: another thread may have opened that number since.
GObjectRef<GSocket> adopt_socket(int fd) {
  return GObjectRef<GSocket>::adopt(g_socket_new_from_fd(fd, nullptr));
}

}  // namespace

ConnectionLimits::ConnectionLimits(SoupServer* server, ConnectionBounds bounds, PageSecrets secrets)
    : server_(server), bounds_(bounds), secrets_(std::move(secrets)) {}

ConnectionLimits::~ConnectionLimits() {
  acceptor_.reset();  // no connection is handed on from here
  for (auto& [connection, tracked] : connections_) {
    g_object_weak_unref(connection, &ConnectionLimits::on_finalized, this);
  }
  waiting_.clear();
}

StartResult ConnectionLimits::listen(uint16_t port, int inherited) {
  // Half of the descriptors stay for the rest of the process (models, database, downloads).
  // (Start-up has raised the limit as far as it goes.)
  const uint64_t descriptors = app::descriptor_limit();
  if (descriptors > 0) {
    bounds_.total = std::min<std::size_t>(bounds_.total, std::max<uint64_t>(descriptors / 2, 1));
  }
  bounds_.per_peer = std::min(bounds_.per_peer, bounds_.total);
  bounds_.page_address_room = std::min(bounds_.page_address_room, bounds_.total / 2);
  timers_.share_stranger_buffers(bounds_.total + bounds_.on_trial);

  waiting_set_ = app::Descriptor(epoll_create1(EPOLL_CLOEXEC));
  if (waiting_set_.get() < 0)
    return StartError(std::string("cannot make an epoll set: ") + g_strerror(errno));
  waiting_source_.reset(g_unix_fd_source_new(waiting_set_.get(), G_IO_IN));
  g_source_set_callback(waiting_source_.get(), G_SOURCE_FUNC(&ConnectionLimits::on_readable), this,
                        nullptr);
  g_source_attach(waiting_source_.get(), g_main_context_get_thread_default());

  GError* raw_error = nullptr;
  if (inherited >= 0) {
    // A restart's listener (already bound and listening): taken as it is, so the port never
    // goes free. Should GLib refuse it, it has closed it (see adopt_socket) and the port is
    // bound anew.
    socket_ = adopt_socket(inherited);
    if (socket_) {
      g_socket_set_blocking(socket_.get(), FALSE);
      return listening();
    }
  }
  socket_ = GObjectRef<GSocket>::adopt(
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &raw_error));
  bool ok = static_cast<bool>(socket_);
  if (ok) {
    g_socket_set_blocking(socket_.get(), FALSE);
    g_socket_set_listen_backlog(socket_.get(), kListenBacklog);
    const auto loopback =
        GObjectRef<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    const auto address =
        GObjectRef<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), port));
    ok = g_socket_bind(socket_.get(), address.get(), TRUE, &raw_error) &&
         g_socket_listen(socket_.get(), &raw_error);
  }
  const GErrorPtr gerror(raw_error);
  if (!ok) {
    socket_.reset();
    return StartError(gerror ? gerror->message : "cannot listen");
  }
  return listening();
}

StartResult ConnectionLimits::listening() {
  // The kernel hands a connection over once its first bytes have come (or, for one that sends
  // nothing, once the wait has passed): what a connection is can then be told at accept, and a
  // browser's connection opened ahead of its request waits there, holding no descriptor and no
  // trial place, instead of among strangers reopened as fast as they are refused.
  const int defer_seconds = kDeferAcceptSeconds;
  setsockopt(g_socket_get_fd(socket_.get()), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds,
             sizeof defer_seconds);
  const auto local =
      GObjectRef<GSocketAddress>::adopt(g_socket_get_local_address(socket_.get(), nullptr));
  if (local) port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local.get()));
  acceptor_ = std::make_unique<ConnectionAcceptor>(
      g_socket_get_fd(socket_.get()), secrets_, bounds_.silent_hold,
      [this](AcceptedConnection accepted) { accept_one(std::move(accepted)); });
  return {};
}

void ConnectionLimits::stop_accepting() {
  if (acceptor_) acceptor_->stop();
}

bool ConnectionLimits::past_peer_cap(const std::string& peer) const {
  const auto from_peer = per_peer_.find(peer);
  return from_peer != per_peer_.end() && from_peer->second >= bounds_.per_peer;
}

std::size_t ConnectionLimits::places_for(bool page_address) const {
  return page_address ? bounds_.total : bounds_.total - bounds_.page_address_room;
}

bool ConnectionLimits::past_caps(const std::string& peer) const {
  return placed_ >= places_for(peer == kPageAddress) || past_peer_cap(peer);
}

void ConnectionLimits::accept_one(AcceptedConnection accepted) {
  // The acceptor's look: a peer that has closed since is seen by the waiting set.
  const HeadSoFar head = accepted.scan.found();
  HeadScan scan = std::move(accepted.scan);
  const std::string peer = peer_text(accepted.address);
  const Occupancy occupancy{past_caps(peer), on_trial_ >= bounds_.on_trial,
                            from_page_address(accepted.address)};
  switch (admit(head, occupancy)) {
    case Admission::kPlace:
      take(std::move(accepted), peer, false, std::move(scan));
      return;
    case Admission::kTrial:
      take(std::move(accepted), peer, true, std::move(scan));
      return;
    case Admission::kRoomForHead:
      // The room made is a trial place or a place, whichever the closed one held.
      if (make_room(peer)) {
        take(std::move(accepted), peer, past_caps(peer), std::move(scan));
      } else {
        reset(std::move(accepted.fd));
      }
      return;
    case Admission::kRefuse:
      send_refusal(accepted.fd.get());
      reset(std::move(accepted.fd));
      return;
    case Admission::kDrop:
      reset(std::move(accepted.fd));
      return;
  }
}

void ConnectionLimits::take(AcceptedConnection accepted, const std::string& peer, bool on_trial,
                            HeadScan scan) {
  const auto client = adopt_socket(accepted.fd.release());
  if (!client) return;
  g_socket_set_option(client.get(), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  // The waiting set, then libsoup, holds the connection while it lasts.
  const auto connection = GObjectRef<GSocketConnection>::adopt(
      g_socket_connection_factory_create_connection(client.get()));
  const std::string key = peer + ":" + std::to_string(ntohs(accepted.address.sin_port));
  const auto now = Clock::now();
  Tracked tracked;
  tracked.peer = peer;
  tracked.remote = key;
  tracked.order = ++accepted_;
  tracked.accepted = now;
  tracked.times = timers_.taken(now, on_trial && scan.found().extent == HeadExtent::kNothing);
  tracked.on_trial = on_trial;
  tracked.proof = scan.found().proof;
  tracked.scan = std::move(scan);
  if (on_trial) {
    ++on_trial_;
  } else {
    take_place(tracked);
  }
  // A head come in part that shows the page goes on at its next event; any other is looked for.
  const bool part =
      tracked.scan.found().extent == HeadExtent::kPart && tracked.proof == PageProof::kNone;
  auto& entry = connections_.emplace(G_OBJECT(connection.get()), std::move(tracked)).first->second;
  by_remote_.insert_or_assign(key, G_OBJECT(connection.get()));
  g_object_weak_ref(G_OBJECT(connection.get()), &ConnectionLimits::on_finalized, this);
  arm_sweep();

  const int fd = g_socket_get_fd(client.get());
  if (park(fd, part)) {
    entry.parked = true;
    waiting_.insert_or_assign(fd, GObjectRef<GSocketConnection>::retain(connection.get()));
    if (part) look_later(fd);
  } else if (on_trial) {
    close(G_OBJECT(connection.get()), entry);
  } else {
    hand_over(connection.get(), entry);
  }
}

bool ConnectionLimits::park(int fd, bool part) {
  // Edge-triggered: the first bytes that come (and the peer's close) are an event, while what
  // came before stays where it is for libsoup. Once part of the head has come, only the peer's
  // close is: the rest is looked for every kPartHeadLookMs.
  epoll_event event{};
  event.events = (part ? 0u : EPOLLIN) | EPOLLRDHUP | EPOLLET;
  event.data.fd = fd;
  return epoll_ctl(waiting_set_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

void ConnectionLimits::look_later(int fd) {
  part_heads_.insert(fd);
  if (!part_head_looks_)
    part_head_looks_ = main_loop_timeout(kPartHeadLookMs, &ConnectionLimits::on_part_heads, this);
}

gboolean ConnectionLimits::on_part_heads(gpointer data) noexcept {
  return guard_callback(kLogTarget, gboolean{G_SOURCE_CONTINUE}, [data] {
    return static_cast<ConnectionLimits*>(data)->look_at_part_heads();
  });
}

gboolean ConnectionLimits::look_at_part_heads() {
  const std::vector<int> fds(part_heads_.begin(), part_heads_.end());
  for (const int fd : fds) consider(fd, false);
  if (!part_heads_.empty()) return G_SOURCE_CONTINUE;
  part_head_looks_.reset();
  return G_SOURCE_REMOVE;
}

void ConnectionLimits::take_place(Tracked& tracked) {
  ++placed_;
  ++per_peer_[tracked.peer];
  publish_caps();
}

void ConnectionLimits::publish_caps() {
  if (acceptor_) acceptor_->publish_caps(placed_ >= places_for(false), placed_ >= places_for(true));
}

gboolean ConnectionLimits::on_readable(gint, GIOCondition, gpointer data) noexcept {
  guard_callback(kLogTarget, [data] { static_cast<ConnectionLimits*>(data)->hand_over_ready(); });
  return G_SOURCE_CONTINUE;
}

void ConnectionLimits::hand_over_ready() {
  const auto until = Clock::now() + kWakeSlice;
  epoll_event events[kEventsPerWait];
  for (int ready; Clock::now() < until &&
                  (ready = epoll_wait(waiting_set_.get(), events, kEventsPerWait, 0)) > 0;) {
    for (int i = 0; i < ready; ++i) {
      consider(events[i].data.fd, (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0);
    }
  }
}

void ConnectionLimits::consider(int fd, bool peer_gone) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) {
    part_heads_.erase(fd);
    return;
  }
  auto found = connections_.find(G_OBJECT(it->second.get()));
  // A connection closed while it waited is let go here, without libsoup.
  if (found == connections_.end() || found->second.closing) {
    unpark(fd);
    return;
  }
  HeadSoFar head = look_again(*found);
  // A head that has stopped in part with its peer gone never ends.
  if (peer_gone && head.extent == HeadExtent::kPart) head.extent = HeadExtent::kPeerClosed;
  if (judge(*found, head)) {
    // Held until its entry is done with: handing it over may end it.
    const GObjectRef<GSocketConnection> connection = unpark(fd);
    hand_over(connection.get(), found->second);
  } else if (found->second.closing) {
    unpark(fd);
  } else if (head.extent == HeadExtent::kPart && head.proof == PageProof::kNone &&
             !part_heads_.contains(fd)) {
    // From now on its later pieces are looked for, not woken for.
    epoll_event event{};
    event.events = EPOLLRDHUP | EPOLLET;
    event.data.fd = fd;
    epoll_ctl(waiting_set_.get(), EPOLL_CTL_MOD, fd, &event);
    look_later(fd);
  }
}

HeadSoFar ConnectionLimits::look_again(Entry& entry) {
  const HeadSoFar head = peek_.look(fd_of(entry.first), secrets_, entry.second.scan);
  entry.second.proof = std::max(entry.second.proof, head.proof);
  return head;
}

bool ConnectionLimits::judge(Entry& entry, const HeadSoFar& head) {
  auto& [connection, tracked] = entry;
  if (!tracked.on_trial) {
    // Placed already: it goes to libsoup once its head has all come, or shows the page, unless
    // its peer has gone.
    if (head.extent == HeadExtent::kPeerClosed) close(connection, tracked);
    return head.extent == HeadExtent::kWhole ||
           (head.extent == HeadExtent::kPart && head.proof == PageProof::kToken);
  }
  switch (judge_trial(head)) {
    case Admission::kTrial:
      if (head.extent != HeadExtent::kNothing) timers_.first_bytes(tracked.times, tracked.accepted);
      return false;
    case Admission::kPlace:
      tracked.on_trial = false;
      --on_trial_;
      take_place(tracked);
      return true;
    case Admission::kRoomForHead:  // not a verdict on a connection already on trial
    case Admission::kRefuse:
      refuse(connection, tracked);
      return false;
    case Admission::kDrop:
      close(connection, tracked);
      return false;
  }
  return false;
}

GObjectRef<GSocketConnection> ConnectionLimits::unpark(int fd) {
  epoll_ctl(waiting_set_.get(), EPOLL_CTL_DEL, fd, nullptr);
  part_heads_.erase(fd);
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return {};
  GObjectRef<GSocketConnection> connection = std::move(it->second);
  waiting_.erase(it);
  if (auto found = connections_.find(G_OBJECT(connection.get())); found != connections_.end())
    found->second.parked = false;
  return connection;
}

void ConnectionLimits::refuse(GObject* connection, Tracked& tracked) {
  send_refusal(fd_of(connection));
  close(connection, tracked);
}

void ConnectionLimits::hand_over(GSocketConnection* connection, Tracked& tracked) {
  size_send_buffer(fd_of(G_OBJECT(connection)), tracked);
  const auto local =
      GObjectRef<GSocketAddress>::adopt(g_socket_connection_get_local_address(connection, nullptr));
  const auto remote = GObjectRef<GSocketAddress>::adopt(
      g_socket_connection_get_remote_address(connection, nullptr));
  GError* raw_error = nullptr;
  const bool served = soup_server_accept_iostream(server_, G_IO_STREAM(connection), local.get(),
                                                  remote.get(), &raw_error);
  const GErrorPtr error(raw_error);
  if (!served) {
    app::log(app::LogLevel::kWarn, kLogTarget,
             std::string("cannot serve a connection: ") + (error ? error->message : "?"));
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  }
}

void ConnectionLimits::size_send_buffer(int fd, Tracked& tracked) {
  timers_.size_send_buffer(fd, tracked.times, tracked.proof != PageProof::kNone);
}

void ConnectionLimits::on_finalized(gpointer data, GObject* connection) noexcept {
  guard_callback(kLogTarget,
                 [data, connection] { static_cast<ConnectionLimits*>(data)->forget(connection); });
}

void ConnectionLimits::forget(GObject* connection) {
  auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  auto remote = by_remote_.find(it->second.remote);
  if (remote != by_remote_.end() && remote->second == connection) {
    by_remote_.erase(remote);
  }
  if (!it->second.closing) release_place(it->second);
  connections_.erase(it);
}

void ConnectionLimits::release_place(Tracked& tracked) {
  if (tracked.on_trial) {
    --on_trial_;
    return;
  }
  --placed_;
  auto peer = per_peer_.find(tracked.peer);
  if (peer != per_peer_.end() && --peer->second == 0) per_peer_.erase(peer);
  publish_caps();
}

ConnectionLimits::Entry* ConnectionLimits::find(GSocketAddress* remote) {
  auto it = by_remote_.find(address_text(remote, true));
  if (it == by_remote_.end()) return nullptr;
  const auto found = connections_.find(it->second);
  return found == connections_.end() ? nullptr : &*found;
}

void ConnectionLimits::request_started(GSocketAddress* remote) {
  Entry* entry = find(remote);
  if (!entry || entry->second.closing) return;
  timers_.request_started(fd_of(entry->first), entry->second.times);
  arm_sweep();
}

void ConnectionLimits::request_complete(GSocketAddress* remote, PageProof proof) {
  Entry* entry = find(remote);
  if (!entry) return;
  Tracked& tracked = entry->second;
  ConnectionTimers::stop_waiting(tracked.times);
  tracked.proof = std::max(tracked.proof, proof);
  if (!tracked.closing) size_send_buffer(fd_of(entry->first), tracked);
}

bool ConnectionLimits::make_room(const std::string& peer) {
  // The peers that have closed since their connections were last looked at are seen first.
  hand_over_ready();
  if (!past_caps(peer) || on_trial_ < bounds_.on_trial) return true;
  const bool same_peer = past_peer_cap(peer);
  for (int tries = 0; tries < kRoomTries; ++tries) {
    std::vector<HeldConnection> held;
    std::vector<Entry*> entries;
    held.reserve(connections_.size());
    entries.reserve(connections_.size());
    for (auto& entry : connections_) {
      const Tracked& tracked = entry.second;
      if (tracked.closing) continue;
      held.push_back({tracked.order, tracked.proof, tracked.on_trial, tracked.parked,
                      !same_peer || tracked.peer == peer, tracked.scan.found().extent});
      entries.push_back(&entry);
    }
    const std::vector<std::size_t> chosen = room_to_make(held);
    if (chosen.empty()) return false;
    bool room = false;
    for (const std::size_t index : chosen) {
      Entry& entry = *entries[index];
      // Bytes may have come since it was last looked at: one that shows the page now keeps its
      // place, and one whose whole head has come no longer waits to send it.
      const HeadSoFar now = look_again(entry);
      if (now.extent != HeadExtent::kPeerClosed &&
          (entry.second.proof != PageProof::kNone || now.extent == HeadExtent::kWhole))
        continue;
      close(entry.first, entry.second);
      room = true;
    }
    if (room) {
      app::log(app::LogLevel::kDebug, kLogTarget,
               "closed a connection that never showed the page to make room for another");
      return true;
    }
  }
  return false;
}

GSocket* ConnectionLimits::socket_of(GSocketAddress* remote) {
  const Entry* entry = find(remote);
  return entry ? g_socket_connection_get_socket(G_SOCKET_CONNECTION(entry->first)) : nullptr;
}

void ConnectionLimits::close(GObject* connection, Tracked& tracked) {
  // Shutting the socket down makes libsoup (or the waiting set) see the end of the stream and
  // drop the connection; it is counted out when the last reference goes.
  // What it has not taken is dropped (the peer gets a reset), not kept for it by the kernel.
  release_place(tracked);
  tracked.closing = true;
  ConnectionTimers::stop_waiting(tracked.times);
  shut_down_dropping_unsent(g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection)));
}

void ConnectionLimits::arm_sweep() { timers_.arm(&ConnectionLimits::on_sweep, this); }

gboolean ConnectionLimits::on_sweep(gpointer data) noexcept {
  // A sweep that failed is tried again at the next tick.
  return guard_callback(kLogTarget, gboolean{G_SOURCE_CONTINUE},
                        [data] { return static_cast<ConnectionLimits*>(data)->sweep(); });
}

gboolean ConnectionLimits::sweep() {
  const auto now = Clock::now();
  const bool check_writes = timers_.next_sweep_checks_writes();
  for (auto& [connection, tracked] : connections_) {
    if (tracked.closing) continue;
    switch (timers_.check(fd_of(connection), tracked.times, now, check_writes)) {
      case Lapse::kNone:
        break;
      case Lapse::kTooSlow:
        app::log(app::LogLevel::kWarn, kLogTarget,
                 "closed a connection that took what it was sent too slowly");
        [[fallthrough]];
      case Lapse::kRequestTimeout:
        close(connection, tracked);
        break;
    }
  }
  if (!connections_.empty()) return G_SOURCE_CONTINUE;
  timers_.sweep_ended();
  return G_SOURCE_REMOVE;
}

}  // namespace karvelo::shell
