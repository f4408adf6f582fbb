// The loopback server and its page connections; see headless_server.h.
#include "shell/headless/headless_server.h"

#include <optional>
#include <string_view>

#include "shell/assets/page_policy.h"
#include "shell/headless/headless_connection.h"
#include "shell/headless/page_address.h"
#include "shell/headless/page_proof.h"
#include "shell/headless/page_token.h"
#include "shell/headless/query_names.h"
#include "shell/ipc/callback_guard.h"
#include "shell/ipc/glib_ptr.h"

namespace karvelo::shell {
namespace {

constexpr std::string_view kLogTarget = "karvelo::headless";
constexpr const char* kIpcPath = "/ipc";
// The redirection's fragment before the channel key.
constexpr const char* kChannelKeyFragment = "#key=";
// The folder of the code interpreter's runtime, below the page's prefix.
constexpr const char* kRuntimeFolder = "/pyodide/";
// Set on a paused page-file request once it is answered or its connection has gone: nothing
// more is done with it then.
constexpr const char* kSettledKey = "karvelo-settled";

// Whether the request says a body follows its headers.
bool declares_body(SoupMessageHeaders* headers) {
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  return encoding != SOUP_ENCODING_NONE && !(encoding == SOUP_ENCODING_CONTENT_LENGTH &&
                                             soup_message_headers_get_content_length(headers) == 0);
}

// Whether the request asks to become a WebSocket.
bool asks_upgrade(SoupServerMessage* msg) {
  return soup_message_headers_header_contains(soup_server_message_get_request_headers(msg),
                                              "Upgrade", "websocket");
}

// How many times the header `wanted` comes in `headers` (a header of several lines, each
// counted).
int header_count(SoupMessageHeaders* headers, const char* wanted) {
  struct Count {
    const char* name;
    int seen = 0;
  } count{wanted};
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char*, gpointer data) noexcept {
        auto* count = static_cast<Count*>(data);
        if (g_ascii_strcasecmp(name, count->name) == 0) ++count->seen;
      },
      &count);
  return count.seen;
}

void settle(SoupServerMessage* msg) {
  g_object_set_data(G_OBJECT(msg), kSettledKey, GINT_TO_POINTER(1));
}

bool settled(SoupServerMessage* msg) {
  return g_object_get_data(G_OBJECT(msg), kSettledKey) != nullptr;
}

// Answers a paused page-file request that could not be served, unless it is settled already.
void answer_failed(SoupServerMessage* msg) {
  if (settled(msg)) return;
  settle(msg);
  soup_server_message_set_status(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                               "close");
  soup_server_message_unpause(msg);
}

}  // namespace

HeadlessServer::HeadlessServer(ShellApp& app, Router& router, const AssetResolver* assets,
                               ConnectionBounds bounds)
    : app_(app),
      router_(router),
      assets_(assets),
      page_files_(assets ? std::make_shared<PageFiles>(*assets, app) : nullptr),
      bounds_(bounds),
      budget_(std::make_shared<OutputBudget>(bounds.unsent_in_all)) {}

HeadlessServer::~HeadlessServer() {
  for (auto& [key, connection] : connections_) app_.bus().forget_page(key);
  connections_.clear();
  limits_.reset();
  if (server_) soup_server_disconnect(server_.get());
}

StartResult HeadlessServer::start(uint16_t port, PageSecrets secrets, int listener) {
  for (std::string* secret : {&secrets.token, &secrets.channel_key}) {
    if (!secret->empty()) continue;
    std::string error;
    std::optional<std::string> made = make_page_token(&system_random, error);
    if (!made) return StartError(std::move(error));
    *secret = std::move(*made);
  }
  secrets_ = std::move(secrets);
  // Paths reach the handlers as sent: the asset resolver decodes them, once.
  server_ = GObjectRef<SoupServer>::adopt(
      soup_server_new("server-header", "karvelo", "raw-paths", TRUE, nullptr));
  g_signal_connect(server_.get(), "request-started",
                   G_CALLBACK(&HeadlessServer::on_request_started), this);
  // An early handler serves only the paths of its own entry, so both get one.
  for (const char* path : {static_cast<const char*>(nullptr), kIpcPath}) {
    soup_server_add_early_handler(server_.get(), path, &HeadlessServer::on_early_request, this,
                                  nullptr);
  }
  soup_server_add_handler(server_.get(), kIpcPath, &HeadlessServer::on_ipc_request, this, nullptr);
  if (assets_) {
    soup_server_add_handler(server_.get(), nullptr, &HeadlessServer::on_asset_request, this,
                            nullptr);
  }
  limits_ = std::make_unique<ConnectionLimits>(server_.get(), bounds_, secrets_);
  if (StartResult listening = limits_->listen(port, listener); !listening) return listening;
  port_ = limits_->port();
  const std::string authority = "127.0.0.1:" + std::to_string(port_);
  const std::string named = "localhost:" + std::to_string(port_);
  content_security_policy_ = page_security_policy("ws://" + authority + " ws://" + named);
  const std::string runtime = page_prefix(secrets_.token) + kRuntimeFolder;
  worker_security_policy_ =
      worker_security_policy("http://" + authority + runtime + " http://" + named + runtime);
  return {};
}

std::string HeadlessServer::page_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + secrets_.token;
}

bool HeadlessServer::host_allowed(const char* host) const {
  const std::string port = std::to_string(port_);
  return host && (host == "127.0.0.1:" + port || host == "localhost:" + port);
}

bool HeadlessServer::shows(GHashTable* query, const char* name, const std::string& secret) {
  const char* value = query ? static_cast<const char*>(g_hash_table_lookup(query, name)) : nullptr;
  return value && same_secret(value, secret);
}

bool HeadlessServer::shows_page(std::string_view path, GHashTable* query) const {
  return shows_token(query) ||
         read_page_file_path(path, secrets_.token).kind == PageFilePath::Kind::kPage;
}

bool HeadlessServer::origin_allowed(const char* origin) const {
  const std::string port = std::to_string(port_);
  return origin && (origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port);
}

guint HeadlessServer::refusal(SoupServerMessage* msg) const {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  if (header_count(headers, "Host") != 1) return SOUP_STATUS_BAD_REQUEST;
  const char* host = soup_message_headers_get_one(headers, "Host");
  if (!host_allowed(host)) return SOUP_STATUS_FORBIDDEN;
  // An absolute-form target names its own authority; it must be this server's, as in Host.
  GUri* uri = soup_server_message_get_uri(msg);
  const char* uri_host = uri ? g_uri_get_host(uri) : nullptr;
  if (!uri || g_strcmp0(g_uri_get_scheme(uri), "http") != 0 || !uri_host ||
      std::string(uri_host) + ":" + std::to_string(g_uri_get_port(uri)) != host) {
    return SOUP_STATUS_BAD_REQUEST;
  }
  const char* method = soup_server_message_get_method(msg);
  if (method != std::string_view("GET") && method != std::string_view("HEAD")) {
    return SOUP_STATUS_METHOD_NOT_ALLOWED;
  }
  // Nothing served here takes a body, so none is ever read.
  if (declares_body(headers)) return SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE;
  return 0;
}

guint HeadlessServer::ipc_refusal(SoupServerMessage* msg, std::string_view path,
                                  GHashTable* query) const {
  // libsoup hands this handler every path that begins "/ipc" ("/ipcx", "/ipc;", "/ipc%2F"):
  // the channel is this one path, as sent.
  if (path != kIpcPath) return SOUP_STATUS_NOT_FOUND;
  if (refusal(msg) != 0 || !shows_token(query) || !shows(query, "key", secrets_.channel_key)) {
    return SOUP_STATUS_FORBIDDEN;
  }
  // One key: of several, the query handed here holds only the last.
  const char* sent = g_uri_get_query(soup_server_message_get_uri(msg));
  if (pairs_named(sent ? sent : "", "key") != 1) return SOUP_STATUS_FORBIDDEN;
  // One Origin: of several, libsoup would answer only the last.
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  return header_count(headers, "Origin") == 1 &&
                 origin_allowed(soup_message_headers_get_one(headers, "Origin"))
             ? 0
             : SOUP_STATUS_FORBIDDEN;
}

void HeadlessServer::on_request_started(SoupServer*, SoupServerMessage* msg,
                                        gpointer self) noexcept {
  guard_callback(kLogTarget, [msg, self] {
    auto* server = static_cast<HeadlessServer*>(self);
    if (server->limits_)
      server->limits_->request_started(soup_server_message_get_remote_address(msg));
  });
}

void HeadlessServer::on_early_request(SoupServer*, SoupServerMessage* msg, const char* path,
                                      GHashTable* query, gpointer self) noexcept {
  const bool judged = guard_callback(kLogTarget, [msg, path, query, self] {
    static_cast<HeadlessServer*>(self)->judge(msg, path, query);
  });
  if (judged) return;
  // A request left unjudged would be served: it is refused instead.
  soup_server_message_set_status(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                               "close");
}

void HeadlessServer::judge(SoupServerMessage* msg, const char* path, GHashTable* query) {
  GSocketAddress* remote = soup_server_message_get_remote_address(msg);
  limits_->request_complete(
      remote, shows_page(path ? path : "", query) ? PageProof::kToken : PageProof::kNone);
  const guint status = refusal(msg);
  if (status == 0) return;
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageHeaders* response = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(response, "Connection", "close");
  if (status == SOUP_STATUS_METHOD_NOT_ALLOWED) {
    soup_message_headers_replace(response, "Allow", "GET, HEAD");
  }
  // libsoup would go on to read (and keep) a body before answering, so a request that comes
  // with one is answered here and its connection shut down, leaving the body unread.
  if (!declares_body(soup_server_message_get_request_headers(msg))) return;
  GSocket* socket = limits_->socket_of(remote);
  if (!socket) return;
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(status) +
                       "\r\nConnection: close\r\nContent-Length: 0\r\n";
  if (status == SOUP_STATUS_METHOD_NOT_ALLOWED) answer += "Allow: GET, HEAD\r\n";
  answer += "\r\n";
  g_socket_send_with_blocking(socket, answer.data(), answer.size(), FALSE, nullptr, nullptr);
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

void HeadlessServer::on_asset_request(SoupServer*, SoupServerMessage* msg, const char* path,
                                      GHashTable* query, gpointer self) noexcept {
  auto* server = static_cast<HeadlessServer*>(self);
  soup_server_message_pause(msg);
  g_signal_connect(msg, "disconnected", G_CALLBACK(&HeadlessServer::on_disconnected), nullptr);
  const bool asked = guard_callback(kLogTarget, [server, msg, path, query] {
    const std::string_view sent = path ? path : "";
    const PageFilePath named = read_page_file_path(sent, server->secrets_.token);
    // No page file is a WebSocket, nor any path that misnames the token's prefix.
    if (named.kind == PageFilePath::Kind::kRefused || asks_upgrade(msg)) {
      server->answer_now(msg, SOUP_STATUS_NOT_FOUND);
      return;
    }
    // The launch address sends the page to its own addresses, under the token's prefix, and
    // hands its document the channel key in the fragment.
    if (named.kind == PageFilePath::Kind::kPublic && server->shows_token(query)) {
      const std::string_view rest = sent.empty() ? "/" : sent;
      server->answer_now(msg, SOUP_STATUS_FOUND,
                         page_prefix(server->secrets_.token) + std::string(rest) +
                             kChannelKeyFragment + server->secrets_.channel_key);
      return;
    }
    std::shared_ptr<SoupServerMessage> held(SOUP_SERVER_MESSAGE(g_object_ref(msg)),
                                            &g_object_unref);
    // The worker's script however its path is spelt: the file it names is what counts.
    const AssetEntry* entry = server->assets_->lookup(named.target).entry;
    const bool worker = entry && entry->key == kWorkerScript;
    const std::string* policy =
        worker ? &server->worker_security_policy_ : &server->content_security_policy_;
    server->page_files_->get(named.target, [server, held, policy](const PageFiles::File& file) {
      const bool answered = guard_callback(kLogTarget, [server, &held, &file, policy] {
        server->respond(held.get(), file, *policy);
      });
      if (!answered) answer_failed(held.get());
    });
  });
  // The request is answered either way: its connection would wait for it otherwise.
  if (!asked) answer_failed(msg);
}

void HeadlessServer::on_disconnected(SoupServerMessage* msg, gpointer) noexcept {
  guard_callback(kLogTarget, [msg] { settle(msg); });
}

void HeadlessServer::answer_now(SoupServerMessage* msg, guint status,
                                const std::string& location) const {
  soup_server_message_set_status(msg, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
  if (!location.empty()) soup_message_headers_replace(headers, "Location", location.c_str());
  settle(msg);
  soup_server_message_unpause(msg);
}

void HeadlessServer::respond(SoupServerMessage* msg, const PageFiles::File& file,
                             const std::string& policy) const {
  if (settled(msg)) return;
  soup_server_message_set_status(msg, static_cast<guint>(file.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
  soup_message_headers_replace(headers, "X-Frame-Options", "DENY");
  soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  for (const auto& [name, value] : kPageIsolationHeaders) {
    soup_message_headers_replace(headers, name, value);
  }
  soup_message_headers_set_content_type(headers, std::string(file.content_type).c_str(), nullptr);
  // The response carries the shared copy itself; libsoup lets go of it once it is written.
  using Held = std::shared_ptr<const PageFileBytes>;
  auto* keep = new Held(file.body);
  const std::string_view body = file.body->view();
  const GlibPtr<GBytes, g_bytes_unref> bytes(g_bytes_new_with_free_func(
      body.data(), body.size(), [](gpointer data) noexcept { delete static_cast<Held*>(data); },
      keep));
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes.get());
  settle(msg);
  soup_server_message_unpause(msg);
}

void HeadlessServer::on_ipc_request(SoupServer*, SoupServerMessage* msg, const char* path,
                                    GHashTable* query, gpointer self) noexcept {
  const bool handled = guard_callback(kLogTarget, [msg, path, query, self] {
    const guint status =
        static_cast<HeadlessServer*>(self)->ipc_refusal(msg, path ? path : "", query);
    if (status != 0) {
      soup_server_message_set_status(msg, status, nullptr);
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                                   "close");
      return;
    }
    // No extension is offered: what the page sends is metered as it comes over the wire.
    if (!soup_websocket_server_process_handshake(msg, nullptr, nullptr, nullptr, nullptr)) return;
    g_signal_connect(msg, "wrote-informational", G_CALLBACK(&HeadlessServer::on_upgraded), self);
  });
  if (!handled) soup_server_message_set_status(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
}

void HeadlessServer::on_upgraded(SoupServerMessage* msg, gpointer self) noexcept {
  g_signal_handlers_disconnect_by_data(msg, self);
  guard_callback(kLogTarget, [msg, self] { static_cast<HeadlessServer*>(self)->take_page(msg); });
}

void HeadlessServer::take_page(SoupServerMessage* msg) {
  GSocket* socket = limits_->socket_of(soup_server_message_get_remote_address(msg));
  const char* origin =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin");
  const auto stolen = GObjectRef<GIOStream>::adopt(soup_server_message_steal_connection(msg));
  const GObjectRef<GIOStream> stream = ipc_stream_new(stolen.get(), kMaxPageMessageBytes);
  const auto connection = GObjectRef<SoupWebsocketConnection>::adopt(
      soup_websocket_connection_new(stream.get(), soup_server_message_get_uri(msg),
                                    SOUP_WEBSOCKET_CONNECTION_SERVER, origin, nullptr, nullptr));
  auto page =
      std::make_shared<HeadlessConnection>(app_, router_, connection.get(), budget_, socket,
                                           [this](HeadlessConnection* closed) { forget(closed); });
  page->attach();
  connections_.emplace(page.get(), std::move(page));
}

void HeadlessServer::forget(HeadlessConnection* connection) {
  app_.bus().forget_page(connection);
  // Released after the signal handler returns, since libsoup is still emitting "closed".
  auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  app_.main_thread().post([keep = std::move(it->second)] {});
  connections_.erase(it);
}

}  // namespace karvelo::shell
