// The headless front end: a loopback HTTP server (libsoup, 127.0.0.1 only) that serves the
// embedded page and whose one WebSocket "/ipc" carries the page channel. A random token per
// launch, checked with the Host and Origin headers before the upgrade, keeps other local pages
// and processes out. The answer to a page-file request that shows the token sets a cookie with
// a second secret (HttpOnly, SameSite=Strict): the page's own file requests, which carry no
// token, show the cookie instead, and either marks the connection as the page's (see
// connection_limits.h). The cookie opens no socket and counts against the connection caps: a
// cookie is sent to every port of the host, so it does not stand for the token. Page files are
// answered from one shared copy each (see page_files.h). Every request is judged on its headers
// before anything of a body is read: one Host naming this server, GET or HEAD, no body. Connections
// are bounded (see connection_limits.h); frames of one connection are handled strictly in arrival
// order (see headless_connection.h). Lives on the main thread: every libsoup call happens there;
// replies and events from workers are posted to it.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "shell/assets/asset_resolver.h"
#include "shell/headless/connection_limits.h"
#include "shell/headless/output_budget.h"
#include "shell/headless/page_files.h"
#include "shell/headless/start_error.h"
#include "shell/ipc/gobject_ref.h"
#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"

namespace karvelo::shell {

class HeadlessConnection;

// The page's secrets: the token of its address and the cookie's. A restart hands both on, so
// that the open page, and its reload, are the page's still.
struct HeadlessSecrets {
  std::string token;
  std::string cookie;
};

class HeadlessServer {
 public:
  // Serves the page's files from `assets` when given (it must outlive the server).
  HeadlessServer(ShellApp& app, Router& router, const AssetResolver* assets = nullptr,
                 ConnectionBounds bounds = {});
  ~HeadlessServer();

  // Listens on 127.0.0.1:`port` (0: any free port) with `secrets`, each one left empty made
  // afresh; a restart passes the session's secrets and its listening socket `listener`
  // (already listening on `port`), which the server then owns. Answers the reason when a
  // secret cannot be made or the port cannot be bound.
  StartResult start(uint16_t port, HeadlessSecrets secrets = {}, int listener = -1);

  uint16_t port() const { return port_; }
  // The listening socket's descriptor (-1 before start), to hand on across a restart.
  int listening_fd() const { return limits_ ? limits_->listening_fd() : -1; }
  const std::string& token() const { return token_; }
  const std::string& cookie_secret() const { return cookie_secret_; }
  // "http://127.0.0.1:PORT/?token=TOKEN"
  std::string page_url() const;

  SoupServer* server() const { return server_.get(); }
  // The connections held now (0 before start).
  std::size_t connections_held() const { return limits_ ? limits_->held() : 0; }
  // The page files' copies held now, and the most held at once (see page_files.h).
  const PageFiles* page_files() const { return page_files_.get(); }
  // What the pages leave unsent, in total.
  const OutputBudget& output_budget() const { return *budget_; }

 private:
  static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self) noexcept;
  static void on_early_request(SoupServer*, SoupServerMessage* msg, const char* path,
                               GHashTable* query, gpointer self) noexcept;
  static void on_asset_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                               gpointer self) noexcept;
  static void on_ipc_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                             gpointer self) noexcept;
  static void on_upgraded(SoupServerMessage* msg, gpointer self) noexcept;
  static void on_disconnected(SoupServerMessage* msg, gpointer) noexcept;
  // Lets a request through, or refuses it, once its headers are in.
  void judge(SoupServerMessage* msg, const char* path, GHashTable* query);
  // Turns an upgraded request into a page connection.
  void take_page(SoupServerMessage* msg);
  void respond(SoupServerMessage* msg, const PageFiles::File& file, bool with_cookie) const;
  bool shows_token(GHashTable* query) const;
  // What the request shows: the token, the page's cookie, or neither.
  PageProof shows_page(SoupServerMessage* msg, GHashTable* query) const;
  // The refusal status of a request, judged on its headers alone; 0 lets it through.
  guint refusal(SoupServerMessage* msg, std::string_view path, GHashTable* query) const;
  bool host_allowed(const char* host) const;
  bool ipc_allowed(SoupServerMessage* msg, GHashTable* query) const;
  void forget(HeadlessConnection* connection);

  ShellApp& app_;
  Router& router_;
  const AssetResolver* assets_;
  std::shared_ptr<PageFiles> page_files_;
  GObjectRef<SoupServer> server_;
  ConnectionBounds bounds_;
  std::unique_ptr<ConnectionLimits> limits_;
  std::shared_ptr<OutputBudget> budget_;
  std::string content_security_policy_;
  uint16_t port_ = 0;
  std::string token_;
  std::string cookie_name_;
  std::string cookie_secret_;
  std::unordered_map<HeadlessConnection*, std::shared_ptr<HeadlessConnection>> connections_;
};

}  // namespace karvelo::shell
