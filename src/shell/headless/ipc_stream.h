// The byte stream under one page's WebSocket. It passes reads and writes to the connection it
// wraps and follows the frames the page sends, so that a message whose fragments add up to more
// than the cap fails the read: libsoup then closes the connection before it has gathered much
// beyond the cap. It also sends the frames of the page channel itself, between the frames libsoup
// writes (its pongs and its close): libsoup's own sending copies each message and checks it as
// UTF-8 a byte at a time, which would make the main thread the limit of a fast stream, while the
// channel's frames are written by the back end as valid JSON already. Each queued frame gives back
// its claim on the page's unsent output as its bytes are written (or when it is dropped). Main
// thread only, like the libsoup connection that reads and writes it.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/headless/output_budget.h"
#include "shell/ipc/gobject_ref.h"

namespace karvelo::shell {

// Follows the frame headers of the WebSocket bytes a client sends (RFC 6455, section 5.2) and
// adds up the payload of each data message across its fragments; control frames do not count.
class MessageMeter {
 public:
  explicit MessageMeter(uint64_t max_message_bytes) : max_(max_message_bytes) {}

  // Follows the next `size` bytes. Answers false once a message has grown past the cap (and
  // from then on).
  bool feed(const uint8_t* data, std::size_t size);
  // Whether the bytes so far end with a whole frame.
  bool between_frames() const { return header_size_ == 0 && payload_left_ == 0; }
  // Whether a close frame has begun: nothing may follow it on the connection.
  bool closing() const { return closing_; }

 private:
  void end_header();

  uint64_t max_;
  uint8_t header_[14] = {};
  std::size_t header_size_ = 0;
  std::size_t header_needed_ = 2;
  uint64_t payload_left_ = 0;
  uint64_t message_bytes_ = 0;
  bool over_ = false;
  bool closing_ = false;
};

// The text of one frame of the page channel (valid UTF-8): `head`, then `body` (may be null;
// shared with the same frame of other pages), then `tail`; and its claim on what the page
// leaves unsent, given back as its bytes are written.
struct OutgoingFrame {
  std::string head;
  std::shared_ptr<const std::string> body;
  std::string_view tail;  // a constant text
  UnsentClaim claim;

  std::size_t size() const { return head.size() + (body ? body->size() : 0) + tail.size(); }
};

// The size of the header of an unmasked frame of `payload_size` bytes, as a server sends it.
constexpr std::size_t frame_header_size(uint64_t payload_size) {
  return payload_size < 126 ? 2 : payload_size < 65536 ? 4 : 10;
}

// Queues `frame` as a text frame on `stream` (made by ipc_stream_new) behind the frames queued
// before it; it goes out as soon as the socket takes it and libsoup is not in the middle of a
// frame of its own. A frame queued after a write failed, or once libsoup has begun its close
// frame, is dropped (with those still queued), as the connection is going.
void ipc_stream_send(GIOStream* stream, OutgoingFrame frame);

// Drops the frames queued on `stream` (made by ipc_stream_new), the one being written too, and
// any queued later: the connection is going.
void ipc_stream_drop(GIOStream* stream);

// Wraps `base` (kept alive by the result, closed with it). Reads fail with
// G_IO_ERROR_MESSAGE_TOO_LARGE once the page's message exceeds `max_message_bytes`.
GObjectRef<GIOStream> ipc_stream_new(GIOStream* base, uint64_t max_message_bytes);

}  // namespace karvelo::shell
