// The loopback server and its page connections; see headless_server.h.
#include "shell/headless/headless_server.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include "app/logger.h"
#include "shell/ipc_frames.h"

namespace karvelo::shell {
namespace {

constexpr const char* kIpcPath = "/ipc";
// Messages of a chat's whole history can be large; libsoup's default limit is 128 KiB.
constexpr guint64 kMaxIncomingMessage = 512ull * 1024 * 1024;

std::string random_token() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// One page connected over the WebSocket. Owned by the server while open; replies and events
// hold weak references and are sent on the main thread.
class HeadlessConnection final : public PageSink,
                                 public std::enable_shared_from_this<HeadlessConnection> {
 public:
  HeadlessConnection(HeadlessServer& server, SoupWebsocketConnection* connection)
      : server_(server), connection_(GObjectRef<SoupWebsocketConnection>::retain(connection)) {}

  ~HeadlessConnection() override {
    g_signal_handlers_disconnect_by_data(connection_.get(), this);
  }

  void attach() {
    soup_websocket_connection_set_max_incoming_payload_size(connection_.get(),
                                                            kMaxIncomingMessage);
    g_signal_connect(connection_.get(), "message", G_CALLBACK(&HeadlessConnection::on_message),
                     this);
    g_signal_connect(connection_.get(), "closed", G_CALLBACK(&HeadlessConnection::on_closed),
                     this);
  }

  void deliver_event(uint64_t handler, std::string_view event, uint32_t event_id,
                     const std::string& payload_json) override {
    post_frame(weak_from_this(), server_.app_.main_thread(),
               event_frame(handler, event, event_id, payload_json));
  }

 private:
  static void post_frame(std::weak_ptr<HeadlessConnection> weak, MainThread& main,
                         std::string frame) {
    main.post([weak = std::move(weak), frame = std::move(frame)] {
      if (auto self = weak.lock()) self->send(frame);
    });
  }

  void send(const std::string& frame) {
    if (soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_send_text(connection_.get(), frame.c_str());
    }
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message,
                         gpointer self) noexcept {
    try {
      static_cast<HeadlessConnection*>(self)->handle(type, message);
    } catch (const std::exception& e) {
      app::log(app::LogLevel::kError, "karvelo::headless", e.what());
    }
  }

  static void on_closed(SoupWebsocketConnection*, gpointer self) noexcept {
    auto* connection = static_cast<HeadlessConnection*>(self);
    connection->server_.forget(connection);
  }

  void handle(gint type, GBytes* message) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    const std::string_view bytes(data ? data : "", size);
    auto frame = type == SOUP_WEBSOCKET_DATA_TEXT ? read_invoke_frame(bytes)
                                                  : read_binary_invoke_frame(bytes);
    if (!frame) {
      app::log(app::LogLevel::kWarn, "karvelo::headless",
               "ignored a malformed frame: " + frame.error().message());
      return;
    }
    MainThread& main = server_.app_.main_thread();
    commands::Reply reply([weak = weak_from_this(), &main, id = frame->id](bool ok,
                                                                          std::string json) {
      post_frame(weak, main, reply_frame(id, ok, json));
    });
    PageContext page{weak_from_this(), "main", RequestOrigin{}};
    server_.router_.handle(page, commands::CommandRequest{std::move(frame->cmd),
                                                          std::move(frame->payload),
                                                          std::move(reply)});
  }

  HeadlessServer& server_;
  GObjectRef<SoupWebsocketConnection> connection_;
};

HeadlessServer::HeadlessServer(ShellApp& app, Router& router, const AssetResolver* assets)
    : app_(app), router_(router), assets_(assets), token_(random_token()) {}

HeadlessServer::~HeadlessServer() {
  for (auto& [key, connection] : connections_) app_.bus().forget_page(key);
  connections_.clear();
  if (server_) soup_server_disconnect(server_.get());
}

bool HeadlessServer::start(uint16_t port, std::string& error) {
  server_ = GObjectRef<SoupServer>::adopt(soup_server_new("server-header", "karvelo", nullptr));
  soup_server_add_early_handler(server_.get(), kIpcPath, &HeadlessServer::on_early_request, this,
                                nullptr);
  soup_server_add_websocket_handler(server_.get(), kIpcPath, nullptr, nullptr,
                                    &HeadlessServer::on_websocket, this, nullptr);
  if (assets_) {
    soup_server_add_handler(server_.get(), nullptr, &HeadlessServer::on_asset_request, this,
                            nullptr);
  }
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, port);
  GError* gerror = nullptr;
  const bool listening = soup_server_listen(server_.get(), address, SoupServerListenOptions(0),
                                            &gerror);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    error = gerror ? gerror->message : "cannot listen";
    g_clear_error(&gerror);
    return false;
  }
  GSList* uris = soup_server_get_uris(server_.get());
  if (uris) port_ = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return true;
}

std::string HeadlessServer::page_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool HeadlessServer::request_allowed(SoupServerMessage* msg, GHashTable* query) const {
  const char* token = query ? static_cast<const char*>(g_hash_table_lookup(query, "token"))
                            : nullptr;
  if (!token || !same_secret(token, token_)) return false;
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const std::string port = std::to_string(port_);
  const char* host = soup_message_headers_get_one(headers, "Host");
  if (!host || (host != "127.0.0.1:" + port && host != "localhost:" + port)) return false;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  return !origin || origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

void HeadlessServer::on_early_request(SoupServer*, SoupServerMessage* msg, const char*,
                                      GHashTable* query, gpointer self) {
  if (!static_cast<HeadlessServer*>(self)->request_allowed(msg, query)) {
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
  }
}

void HeadlessServer::on_asset_request(SoupServer*, SoupServerMessage* msg, const char* path,
                                      GHashTable*, gpointer self) {
  const char* method = soup_server_message_get_method(msg);
  if (method != std::string_view("GET") && method != std::string_view("HEAD")) {
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  const AssetResponse asset = static_cast<HeadlessServer*>(self)->assets_->resolve(path);
  soup_server_message_set_status(msg, static_cast<guint>(asset.status), nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                               "no-store");
  soup_server_message_set_response(msg, std::string(asset.content_type).c_str(),
                                   SOUP_MEMORY_COPY, asset.body.data(), asset.body.size());
}

void HeadlessServer::on_websocket(SoupServer*, SoupServerMessage*, const char*,
                                  SoupWebsocketConnection* connection, gpointer self) {
  auto* server = static_cast<HeadlessServer*>(self);
  auto page = std::make_shared<HeadlessConnection>(*server, connection);
  page->attach();
  server->connections_.emplace(page.get(), std::move(page));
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
