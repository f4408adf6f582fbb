// The test WebSocket client; see ws_client.h.
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include "json/parse.h"
#include "json/writer.h"

namespace karvelo::testing {
namespace {

// Lives on the constructor's stack while the handshake runs: on_connected fills it through a plain
// pointer, and the constructor iterates its context until `done` is set. The message is held here
// so that its HTTP status can still be read after a refused upgrade.
struct ConnectResult {
  bool done = false;
  shell::GObjectRef<SoupWebsocketConnection> connection;
  unsigned status = 0;
  shell::GObjectRef<SoupMessage> message;
};

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<ConnectResult*>(data);
  GError* error = nullptr;
  // The finish call hands over a reference of its own, so it is adopted rather than counted again.
  out->connection = shell::GObjectRef<SoupWebsocketConnection>::adopt(
      soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error));
  const shell::GErrorPtr failure(error);
  // A server that answers 403 instead of switching protocols leaves 403 here; a connection that
  // succeeded leaves 0.
  if (!out->connection && out->message) out->status = soup_message_get_status(out->message.get());
  out->done = true;
}

}  // namespace

WsClient::WsClient(const std::string& url, const std::optional<std::string>& origin)
    : context_(g_main_context_new()) {
  // libsoup ties asynchronous work to the context that is the thread's default when the work
  // starts. Pushing context_ first makes the callbacks run when iterate_until iterates it; each
  // push needs its pop in the same method.
  g_main_context_push_thread_default(context_.get());
  session_ = shell::GObjectRef<SoupSession>::adopt(soup_session_new());
  ConnectResult result;
  result.message =
      shell::GObjectRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  // Borrowed from the message, which `result` keeps alive.
  GUri* uri = soup_message_get_uri(result.message.get());
  const std::string sent_origin = origin.value_or("http://" + std::string(g_uri_get_host(uri)) +
                                                  ":" + std::to_string(g_uri_get_port(uri)));
  soup_session_websocket_connect_async(session_.get(), result.message.get(), sent_origin.c_str(),
                                       nullptr, G_PRIORITY_DEFAULT, nullptr, &on_connected,
                                       &result);
  iterate_until([&] { return result.done; }, kStallWait);
  connection_ = std::move(result.connection);
  refusal_status_ = result.status;
  if (connection_) {
    // 0 lifts the limit; with libsoup's default one, a large frame would end the connection
    // instead of arriving.
    soup_websocket_connection_set_max_incoming_payload_size(connection_.get(), 0);
    // The handler gets `this` as its data, so the client must stay at one address; the destructor
    // finds the handler again by the same pointer.
    g_signal_connect(connection_.get(), "message", G_CALLBACK(&WsClient::on_message), this);
  }
  g_main_context_pop_thread_default(context_.get());
}

WsClient::~WsClient() {
  g_main_context_push_thread_default(context_.get());
  if (connection_) {
    // Goes before the closing handshake, whose iterations could otherwise still deliver frames to
    // a client being taken down.
    g_signal_handlers_disconnect_by_data(connection_.get(), this);
    if (soup_websocket_connection_get_state(connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(connection_.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      // The close call only begins the handshake; iterating lets it finish. A server that does not
      // answer holds the destructor for about two seconds at most.
      iterate_until(
          [&] {
            return soup_websocket_connection_get_state(connection_.get()) ==
                   SOUP_WEBSOCKET_STATE_CLOSED;
          },
          std::chrono::seconds(2));
    }
  }
  // Both go while the context is still the thread's default; the context goes after them.
  connection_.reset();
  session_.reset();
  g_main_context_pop_thread_default(context_.get());
}

// Sorts each frame by its "kind": replies go into a map by id, everything else that parses goes to
// the event queue. It runs inside iterate_until, on the client's own thread, so the containers
// need no lock.
void WsClient::on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer self) {
  auto* client = static_cast<WsClient*>(self);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
  const std::string_view text(data ? data : "", size);
  // Kept before parsing, so a malformed frame shows up in arrivals() too.
  if (client->keep_arrivals_) client->arrivals_.emplace_back(text);
  auto frame = json::parse_value(text);
  if (!frame) {
    ADD_FAILURE() << "malformed frame: " << text;
    return;
  }
  const json::JsonValue* kind = frame->find("kind");
  if (kind && kind->as_string() == "reply") {
    ReplyFrame reply;
    reply.ok = frame->find("ok")->as_bool();
    // A reply with "ok" true carries "value", one with "ok" false carries "error". The member is
    // moved out, which spares a copy of a large value; when it is absent, reply.value keeps its
    // default.
    const std::string_view carried = reply.ok ? "value" : "error";
    for (auto& [key, member] : frame->as_object()) {
      if (key == carried) reply.value = std::move(member);
    }
    reply.text = std::string(text);
    // The id is read from the number's text as an unsigned 64-bit integer, to match the keys that
    // wait_reply looks up.
    client->replies_[std::stoull(frame->find("id")->number_text())] = std::move(reply);
  } else {
    client->events_.push_back(std::move(*frame));
  }
}

// Tests the condition before the clock, so one that already holds gives true even with a timeout
// of 0.
bool WsClient::iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // A periodic wake-up lets the blocking iteration notice the deadline.
  const shell::GlibPtr<GSource, g_source_unref> tick(g_timeout_source_new(10));
  g_source_set_callback(
      tick.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick.get(), context_.get());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool reached = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      reached = false;
      break;
    }
    // Blocks until some source is ready, at most about 10 ms because of the tick; a 25 ms timeout
    // is thus noticed at around 30 ms.
    g_main_context_iteration(context_.get(), TRUE);
  }
  // The context holds its own reference to an attached source, so dropping ours would leave it
  // ticking; destroying it detaches it.
  g_source_destroy(tick.get());
  return reached;
}

uint64_t WsClient::send_invoke(const std::string& cmd, const std::string& args_json) {
  // Ids start at 1 and are shared with send_binary_invoke, so replies to both kinds fit one map.
  const uint64_t id = ++next_id_;
  // The command is quoted and escaped by to_json, while the arguments go in as they are and must
  // already be JSON.
  send_raw(R"({"kind":"invoke","id":)" + std::to_string(id) + R"(,"cmd":)" + json::to_json(cmd) +
           R"(,"args":)" + args_json + "}");
  return id;
}

uint64_t WsClient::send_binary_invoke(const std::string& cmd, const std::string& headers_json,
                                      const std::string& body) {
  const uint64_t id = ++next_id_;
  const std::string frame = R"({"kind":"invoke","id":)" + std::to_string(id) + R"(,"cmd":)" +
                            json::to_json(cmd) + R"(,"headers":)" + headers_json + "}\n" + body;
  g_main_context_push_thread_default(context_.get());
  soup_websocket_connection_send_binary(connection_.get(), frame.data(), frame.size());
  g_main_context_pop_thread_default(context_.get());
  return id;
}

void WsClient::send_raw(const std::string& text) {
  g_main_context_push_thread_default(context_.get());
  // Goes as a C string, so a text frame cannot carry a NUL byte; send_raw_binary passes a size and
  // can.
  soup_websocket_connection_send_text(connection_.get(), text.c_str());
  g_main_context_pop_thread_default(context_.get());
}

void WsClient::send_raw_binary(const std::string& bytes) {
  g_main_context_push_thread_default(context_.get());
  soup_websocket_connection_send_binary(connection_.get(), bytes.data(), bytes.size());
  g_main_context_pop_thread_default(context_.get());
}

std::optional<ReplyFrame> WsClient::wait_reply(uint64_t id, std::chrono::milliseconds timeout) {
  g_main_context_push_thread_default(context_.get());
  const bool arrived = iterate_until([&] { return replies_.contains(id); }, timeout);
  g_main_context_pop_thread_default(context_.get());
  if (!arrived) return std::nullopt;
  // Takes the reply out of the map, so each can be waited for once. Replies to other ids stay
  // until asked for, whatever order they came in.
  auto node = replies_.extract(id);
  return std::move(node.mapped());
}

ReplyFrame WsClient::invoke(const std::string& cmd, const std::string& args_json) {
  auto reply = wait_reply(send_invoke(cmd, args_json));
  if (!reply) {
    ADD_FAILURE() << "no reply to " << cmd;
    // The empty frame has `ok` false, so a caller that goes on sees a failed call.
    return {};
  }
  return std::move(*reply);
}

std::optional<json::JsonValue> WsClient::next_event(std::chrono::milliseconds timeout) {
  g_main_context_push_thread_default(context_.get());
  const bool arrived = iterate_until([&] { return !events_.empty(); }, timeout);
  g_main_context_pop_thread_default(context_.get());
  if (!arrived) return std::nullopt;
  json::JsonValue event = std::move(events_.front());
  events_.pop_front();
  return event;
}

uint32_t WsClient::listen(const std::string& event, uint64_t handler) {
  // The event name is put between quotes unescaped, so it must hold nothing that JSON would
  // escape.
  const ReplyFrame reply = invoke(
      "plugin:event|listen", R"({"event":")" + event + R"(","target":{"kind":"Any"},"handler":)" +
                                 std::to_string(handler) + "}");
  EXPECT_TRUE(reply.ok) << reply.text;
  return reply.ok ? static_cast<uint32_t>(std::stoul(reply.value.number_text())) : 0;
}

void WsClient::emit(const std::string& event, const std::string& payload_json) {
  const ReplyFrame reply =
      invoke("plugin:event|emit", R"({"event":")" + event + R"(","payload":)" + payload_json + "}");
  EXPECT_TRUE(reply.ok) << reply.text;
}

}  // namespace karvelo::testing
