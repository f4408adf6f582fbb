// The listening socket of the headless front end and the bounds on the connections it takes.
// Accepting here rather than in libsoup means a failed accept (no descriptor left) only
// pauses accepting for a moment instead of ending it. Connections are capped in total and per
// peer address (one more is closed at once), and a connection that has not sent a complete
// request within the request timeout of being opened (or of its last answer) is closed.
// Main thread only.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "shell/gobject_ref.h"

namespace karvelo::shell {

struct ConnectionBounds {
  std::size_t total = 1024;
  std::size_t per_peer = 512;
  std::chrono::milliseconds request_timeout = std::chrono::seconds(5);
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

  // Listens on 127.0.0.1:`port` (0: any free port). Answers false, with the reason in
  // `error`, when the port cannot be bound.
  bool listen(uint16_t port, std::string& error);
  uint16_t port() const { return port_; }

  // The connection from `remote` starts waiting for a request: its timeout runs.
  void request_started(GSocketAddress* remote);
  // The connection from `remote` has sent a complete request: its timeout stops.
  void request_complete(GSocketAddress* remote);
  // The socket of the open connection from `remote`, or null.
  GSocket* socket_of(GSocketAddress* remote) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Tracked {
    std::string peer;
    std::string remote;
    std::optional<Clock::time_point> deadline;
  };

  static gboolean on_incoming(GSocket*, GIOCondition, gpointer self) noexcept;
  static gboolean on_resume(gpointer self) noexcept;
  static gboolean on_sweep(gpointer self) noexcept;
  static void on_finalized(gpointer self, GObject* connection) noexcept;
  void watch();
  void accept_one(GSocket* client);
  void arm_sweep();
  Tracked* find(GSocketAddress* remote);

  SoupServer* server_;
  ConnectionBounds bounds_;
  GObjectRef<GSocket> socket_;
  uint16_t port_ = 0;
  GSource* watch_ = nullptr;
  GSource* resume_ = nullptr;
  GSource* sweep_ = nullptr;
  std::unordered_map<GObject*, Tracked> connections_;    // by GSocketConnection
  std::unordered_map<std::string, GObject*> by_remote_;  // "address:port" -> connection
  std::unordered_map<std::string, std::size_t> per_peer_;
};

}  // namespace karvelo::shell
