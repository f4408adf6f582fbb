// A blocking WebSocket client of the headless front end for tests, on libsoup with a main
// context of its own: invoke a command and wait for its reply, collect event frames. Used
// from the one thread that created it.
#pragma once

#include <glib.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/gobject_ref.h"
#include "support/stall_wait.h"

namespace karvelo::testing {

struct ReplyFrame {
  bool ok = false;
  json::JsonValue value;  // the value, or the rejection
  std::string text;       // the frame as received
};

class WsClient {
 public:
  // Connects to `url`, sending `origin` as the Origin header, by default the page's own (the
  // url's host and port, over http) as a browser sends it. Check connected().
  explicit WsClient(const std::string& url, const std::optional<std::string>& origin = {});
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  bool connected() const { return static_cast<bool>(connection_); }
  // The HTTP status of a refused upgrade (0 when connected or not answered).
  unsigned refusal_status() const { return refusal_status_; }

  // Sends an invoke frame and answers its id; `args_json` is the JSON text of "args".
  uint64_t send_invoke(const std::string& cmd, const std::string& args_json);
  // Sends a text frame as it is.
  void send_raw(const std::string& text);
  // Sends a binary frame as it is.
  void send_raw_binary(const std::string& bytes);
  // Sends a binary invoke: the header {"kind":"invoke","id","cmd","headers"} (`headers_json`
  // the JSON text of the headers object), a line feed, then `body`. Answers its id.
  uint64_t send_binary_invoke(const std::string& cmd, const std::string& headers_json,
                              const std::string& body);
  // Waits for the reply to `id`; events that arrive meanwhile are kept for next_event().
  std::optional<ReplyFrame> wait_reply(uint64_t id, std::chrono::milliseconds timeout = kStallWait);
  ReplyFrame invoke(const std::string& cmd, const std::string& args_json);
  // The next event frame (parsed), waiting up to `timeout`.
  std::optional<json::JsonValue> next_event(std::chrono::milliseconds timeout = kStallWait);
  // Registers a page listener for `event` with handler id `handler`; answers the event id.
  uint32_t listen(const std::string& event, uint64_t handler);
  void emit(const std::string& event, const std::string& payload_json);
  // Every frame received so far, in arrival order (none once keep_arrivals(false)).
  const std::vector<std::string>& arrivals() const { return arrivals_; }
  // Whether frames are also kept for arrivals(); benchmarks of large streams turn it off.
  void keep_arrivals(bool keep) { keep_arrivals_ = keep; }

 private:
  static void on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer self);
  bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  shell::GlibPtr<GMainContext, g_main_context_unref> context_;
  shell::GObjectRef<SoupSession> session_;
  shell::GObjectRef<SoupWebsocketConnection> connection_;
  unsigned refusal_status_ = 0;
  uint64_t next_id_ = 0;
  std::map<uint64_t, ReplyFrame> replies_;
  std::deque<json::JsonValue> events_;
  std::vector<std::string> arrivals_;
  bool keep_arrivals_ = true;
};

}  // namespace karvelo::testing
