// A page's WebSocket connection; see headless_connection.h.
#include "shell/headless/headless_connection.h"

#include <new>

#include "app/logger.h"
#include "json/writer.h"
#include "shell/headless/socket_reset.h"
#include "shell/ipc/callback_guard.h"
#include "shell/ipc/pool_job.h"

namespace karvelo::shell {
namespace {

constexpr std::string_view kLogTarget = "karvelo::headless";

std::string_view bytes_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return {data ? data : "", size};
}

}  // namespace

HeadlessConnection::HeadlessConnection(ShellApp& app, Router& router,
                                       SoupWebsocketConnection* connection,
                                       std::shared_ptr<OutputBudget> budget, GSocket* socket,
                                       std::function<void(HeadlessConnection*)> on_closed)
    : app_(app),
      router_(router),
      connection_(GObjectRef<SoupWebsocketConnection>::retain(connection)),
      budget_(std::move(budget)),
      unsent_(budget_->page_count()),
      socket_(GObjectRef<GSocket>::retain(socket)),
      on_closed_(std::move(on_closed)) {}

HeadlessConnection::~HeadlessConnection() {
  budget_->leave(*this);
  g_signal_handlers_disconnect_by_data(connection_.get(), this);
}

void HeadlessConnection::attach() {
  budget_->join(*this);
  soup_websocket_connection_set_max_incoming_payload_size(connection_.get(), kMaxPageMessageBytes);
  g_signal_connect(connection_.get(), "message", G_CALLBACK(&HeadlessConnection::on_message), this);
  g_signal_connect(connection_.get(), "closed", G_CALLBACK(&HeadlessConnection::on_closed), this);
}

void HeadlessConnection::deliver_event(uint64_t handler, std::string_view event, uint32_t event_id,
                                       const SharedText& payload_json) {
  post_frame({event_frame_head(handler, event, event_id), payload_json, kEventFrameTail, {}});
}

void HeadlessConnection::disconnect() {
  budget_->leave(*this);
  cut_off();
}

bool HeadlessConnection::cut_off() {
  if (overflowed_.exchange(true)) return false;
  std::deque<OutgoingFrame> dropped;
  {
    std::lock_guard lock(outbox_mutex_);
    dropped.swap(outbox_);
  }
  // What the socket's queue holds goes at once too when this is the main thread.
  if (app_.main_thread().is_current()) {
    disconnect_slow_page();
    return true;
  }
  app_.main_thread().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->disconnect_slow_page();
  });
  return true;
}

void HeadlessConnection::post_frame(OutgoingFrame frame) {
  if (overflowed_) return;
  const uint64_t size = frame.size() + kFrameOverhead;
  if (unsent() + size > kMaxUnsentBytes) {
    disconnect();
    return;
  }
  if (!budget_->make_room(*this, size)) return;
  frame.claim = UnsentClaim(unsent_, size);
  // One wake-up of the main thread takes every frame queued by then; a frame never sent gives
  // its claim back as it goes.
  bool first = false;
  {
    std::lock_guard lock(outbox_mutex_);
    if (overflowed_) return;  // cut off meanwhile: the outbox is let go already
    first = outbox_.empty();
    outbox_.push_back(std::move(frame));
  }
  if (first) {
    app_.main_thread().post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->flush();
    });
  }
}

void HeadlessConnection::flush() {
  std::deque<OutgoingFrame> frames;
  {
    std::lock_guard lock(outbox_mutex_);
    frames.swap(outbox_);
  }
  if (overflowed_ ||
      soup_websocket_connection_get_state(connection_.get()) != SOUP_WEBSOCKET_STATE_OPEN) {
    return;
  }
  GIOStream* stream = soup_websocket_connection_get_io_stream(connection_.get());
  while (!frames.empty()) {
    ipc_stream_send(stream, std::move(frames.front()));
    frames.pop_front();
  }
}

void HeadlessConnection::disconnect_slow_page() {
  app::log(app::LogLevel::kWarn, kLogTarget, "closed a page connection that left too much unread");
  // Shutting the socket down ends libsoup's reads and writes at once; the queued frames are let
  // go now rather than with the connection, and what the kernel holds for the page goes with
  // the socket's close: behind it, the page would be told of the end only once it had read all
  // of it, and the kernel would keep it for the page until then.
  ipc_stream_drop(soup_websocket_connection_get_io_stream(connection_.get()));
  shut_down_dropping_unsent(socket_.get());
}

void HeadlessConnection::on_message(SoupWebsocketConnection*, gint type, GBytes* message,
                                    gpointer self) noexcept {
  guard_callback(kLogTarget, [type, message, self] {
    static_cast<HeadlessConnection*>(self)->receive(type, message);
  });
}

void HeadlessConnection::on_closed(SoupWebsocketConnection*, gpointer self) noexcept {
  guard_callback(kLogTarget, [self] {
    auto* connection = static_cast<HeadlessConnection*>(self);
    // What the page still has running ends: nothing is left to hear it.
    connection->long_tasks()->closed.request_stop();
    connection->on_closed_(connection);
  });
}

HeadlessConnection::ReadFrame HeadlessConnection::read_frame(const Incoming& incoming) {
  const std::string_view bytes = bytes_of(incoming.bytes.get());
  ReadFrame read{incoming.binary ? read_binary_invoke_frame(bytes) : read_invoke_frame(bytes),
                 std::nullopt};
  if (!read.frame) read.refused_id = read_frame_id(bytes, incoming.binary);
  return read;
}

HeadlessConnection::ReadFrame HeadlessConnection::unread_frame(const Incoming& incoming) {
  // The page writes the id before the arguments, so this look stops near the frame's start.
  return {json::Error(std::string(kUnreadFrame)),
          read_frame_id(bytes_of(incoming.bytes.get()), incoming.binary)};
}

void HeadlessConnection::receive(gint type, GBytes* message) {
  auto incoming = std::make_shared<Incoming>();
  incoming->bytes = std::shared_ptr<GBytes>(g_bytes_ref(message), &g_bytes_unref);
  incoming->binary = type != SOUP_WEBSOCKET_DATA_TEXT;
  incoming_.push_back(incoming);
  if (g_bytes_get_size(message) <= kInlineFrameBytes) {
    try {
      incoming->read = read_frame(*incoming);
    } catch (const std::bad_alloc&) {
      incoming->read = unread_frame(*incoming);
    }
    drain();
    return;
  }
  run_on_pool<ReadFrame>(
      app_.pool(), app_.main_thread(), [incoming] { return read_frame(*incoming); },
      [weak = weak_from_this(), incoming](std::optional<ReadFrame> read) {
        auto self = weak.lock();
        if (!self) return;
        incoming->read = read ? std::move(*read) : unread_frame(*incoming);
        self->drain();
      });
}

void HeadlessConnection::drain() {
  while (!incoming_.empty() && incoming_.front()->read) {
    ReadFrame read = std::move(*incoming_.front()->read);
    incoming_.pop_front();
    route(std::move(read));
  }
}

void HeadlessConnection::route(ReadFrame read) {
  if (!read.frame) {
    const std::string& text = read.frame.error().message();
    if (read.refused_id) {
      post_frame({reply_frame(*read.refused_id, false, json::to_json(text)), nullptr, {}, {}});
    } else {
      app::log(app::LogLevel::kWarn, kLogTarget, "ignored a malformed frame: " + text);
    }
    return;
  }
  commands::Reply reply([weak = weak_from_this(), id = read.frame->id](bool ok, std::string json) {
    // The reply's text goes out as it is, without a copy.
    if (auto self = weak.lock()) {
      self->post_frame({reply_frame_head(id, ok),
                        std::make_shared<const std::string>(std::move(json)),
                        kReplyFrameTail,
                        {}});
    }
  });
  PageContext page{weak_from_this(), "main", RequestOrigin{}};
  router_.handle(page, commands::CommandRequest{std::move(read.frame->cmd),
                                                std::move(read.frame->payload), std::move(reply)});
}

}  // namespace karvelo::shell
