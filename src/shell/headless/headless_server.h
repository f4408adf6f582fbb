// The headless front end: a loopback HTTP server (libsoup, 127.0.0.1 only) that serves the
// embedded page and whose one WebSocket "/ipc" carries the page channel. A random token per
// launch keeps other local pages and processes out: the channel opens only on the exact path
// "/ipc", with the token, the channel key and the page's own Host and Origin, decided where it
// opens; every other path under "/ipc" is not found. The page's files are served under the
// token's prefix (page_address.h): the launch address ("/?token=TOKEN") is sent there, so every
// later request of the page shows the token, and only a connection that has shown it has the
// page's standing (see connection_limits.h). The token is thus in every address the page's files
// have, its worker's too, and what runs in the worker (the code interpreter's Python) can read
// it: the channel also asks for a second secret, the channel key, which the redirection hands
// the page's document alone, in its fragment ("#key=KEY"), and which the page keeps where no
// worker reaches. The worker's own script is served with a policy that lets it load its runtime's
// files and open nothing else (page_policy.h). Page files are answered from one shared copy each
// (see page_files.h). Every request is judged on its headers before anything of a body is read: one
// Host naming this server, GET or HEAD, no body. Connections are bounded (see
// connection_limits.h); frames of one connection are handled strictly in arrival order (see
// headless_connection.h). Lives on the main thread: every libsoup call happens there; replies
// and events from workers are posted to it.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

class HeadlessServer {
 public:
  // Serves the page's files from `assets` when given (it must outlive the server).
  HeadlessServer(ShellApp& app, Router& router, const AssetResolver* assets = nullptr,
                 ConnectionBounds bounds = {});
  ~HeadlessServer();

  // Listens on 127.0.0.1:`port` (0: any free port) with `secrets`, each made afresh when empty;
  // a restart passes the session's secrets and its listening socket `listener` (already
  // listening on `port`), which the server then owns, so that the open page, and its reload, are
  // the page's still. Answers the reason when a secret cannot be made or the port cannot be
  // bound.
  StartResult start(uint16_t port, PageSecrets secrets = {}, int listener = -1);

  uint16_t port() const { return port_; }
  // The listening socket's descriptor (-1 before start), to hand on across a restart.
  int listening_fd() const { return limits_ ? limits_->listening_fd() : -1; }
  // Accepts no more connections, once the main loop has ended: they wait in the kernel's queue
  // for a restart's listener.
  void stop_accepting() {
    if (limits_) limits_->stop_accepting();
  }
  const std::string& token() const { return secrets_.token; }
  const std::string& channel_key() const { return secrets_.channel_key; }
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
  // Answers a paused page-file request at once with `status`, a refusal or a redirection to
  // `location`.
  void answer_now(SoupServerMessage* msg, guint status, const std::string& location = {}) const;
  // Answers with `file` under the content security `policy`.
  void respond(SoupServerMessage* msg, const PageFiles::File& file,
               const std::string& policy) const;
  // Whether the query holds `name` with the value `secret`.
  static bool shows(GHashTable* query, const char* name, const std::string& secret);
  bool shows_token(GHashTable* query) const { return shows(query, "token", secrets_.token); }
  // Whether the request, with its path as sent, shows the token.
  bool shows_page(std::string_view path, GHashTable* query) const;
  // The refusal status of a request, judged on its headers alone; 0 lets it through.
  guint refusal(SoupServerMessage* msg) const;
  // The refusal status of an upgrade to the page channel at `path`; 0 opens it.
  guint ipc_refusal(SoupServerMessage* msg, std::string_view path, GHashTable* query) const;
  bool host_allowed(const char* host) const;
  bool origin_allowed(const char* origin) const;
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
  std::string worker_security_policy_;
  uint16_t port_ = 0;
  PageSecrets secrets_;
  std::unordered_map<HeadlessConnection*, std::shared_ptr<HeadlessConnection>> connections_;
};

}  // namespace karvelo::shell
