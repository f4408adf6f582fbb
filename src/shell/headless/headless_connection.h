// One page connected over the headless front end's WebSocket. Its invoke frames are handled
// strictly in arrival order: a large frame is read on a pool worker (so it does not hold the
// main loop) and the frames after it wait their turn. A frame that cannot be read but whose id
// can is answered with a refusal carrying the reader's text; so is one whose read failed on
// the worker (no memory for its tree), and the frames after it go on. Replies and events are sent
// on the main thread; what waits to be sent is bounded per page and, with the other pages, in total
// (see output_budget.h); a page past its bound, or cut off for the total, is disconnected. When the
// WebSocket closes, what the page's requests still have running on long tasks of their own
// (crawl_url, fetch_stream) is told to end. Created and driven on the main thread; deliver_event
// and the replies may come from any thread.
#pragma once

#include <libsoup/soup.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/headless/ipc_stream.h"
#include "shell/headless/output_budget.h"
#include "shell/ipc/gobject_ref.h"
#include "shell/ipc/ipc_frames.h"
#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"

namespace karvelo::shell {

// The largest message a page may send: room for a whole 100 MB chat with its JSON escapes.
inline constexpr uint64_t kMaxPageMessageBytes = 128ull << 20;
// Frames larger than this are read off the main thread.
inline constexpr std::size_t kInlineFrameBytes = 1u << 20;
// The refusal of a frame that the back end could not read (no memory for it, or shutting down).
inline constexpr std::string_view kUnreadFrame = "the back end could not read this frame";
// The most a page may leave unread (replies and events not yet taken by it): two of the
// largest replies.
inline constexpr uint64_t kMaxUnsentBytes = 256ull << 20;

class HeadlessConnection final : public PageSink,
                                 public OutputBudget::Member,
                                 public std::enable_shared_from_this<HeadlessConnection> {
 public:
  // `on_closed` runs on the main thread when the WebSocket has closed. `socket` is the
  // connection's socket, shut down when the page falls too far behind. The page's unsent
  // output counts in `budget`.
  HeadlessConnection(ShellApp& app, Router& router, SoupWebsocketConnection* connection,
                     std::shared_ptr<OutputBudget> budget, GSocket* socket,
                     std::function<void(HeadlessConnection*)> on_closed);
  ~HeadlessConnection() override;

  void attach();

  void deliver_event(uint64_t handler, std::string_view event, uint32_t event_id,
                     const SharedText& payload_json) override;
  void disconnect() override;

  uint64_t unsent() const override { return unsent_->bytes.load(); }
  int64_t last_taken() const override { return unsent_->last_taken.load(); }
  bool cut_off() override;

 private:
  struct ReadFrame {
    json::Result<InvokeFrame> frame;
    std::optional<uint64_t> refused_id;  // the id of a frame that could not be read
  };
  struct Incoming {
    std::shared_ptr<GBytes> bytes;
    bool binary = false;
    std::optional<ReadFrame> read;  // set once read (on the main thread)
  };

  static ReadFrame read_frame(const Incoming& incoming);
  // What stands for a frame whose read failed (no memory for it) or never ran (shutting down).
  static ReadFrame unread_frame(const Incoming& incoming);
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message,
                         gpointer self) noexcept;
  static void on_closed(SoupWebsocketConnection*, gpointer self) noexcept;

  void receive(gint type, GBytes* message);
  // Routes the frames at the front that have been read, in order.
  void drain();
  void route(ReadFrame read);
  // Queues `frame` for the main thread; past the bound the page is disconnected instead.
  void post_frame(OutgoingFrame frame);
  // Hands the frames queued for the main thread to the socket's queue (main thread).
  void flush();
  void disconnect_slow_page();

  ShellApp& app_;
  Router& router_;
  GObjectRef<SoupWebsocketConnection> connection_;
  std::shared_ptr<OutputBudget> budget_;
  std::shared_ptr<UnsentCount> unsent_;  // frames in the outbox or queued to go
  GObjectRef<GSocket> socket_;
  std::function<void(HeadlessConnection*)> on_closed_;
  std::deque<std::shared_ptr<Incoming>> incoming_;  // main thread only
  std::atomic<bool> overflowed_{false};
  // Frames made on any thread, waiting for the main thread; let go of at once when the page
  // is cut off.
  std::mutex outbox_mutex_;
  std::deque<OutgoingFrame> outbox_;  // guarded by outbox_mutex_
};

}  // namespace karvelo::shell
