// The byte stream under one page's WebSocket. It passes reads and writes to the connection it
// wraps, counts the bytes written (so the page's unsent backlog can be told) and follows the
// frames the page sends, so that a message whose fragments add up to more than the cap fails
// the read: libsoup then closes the connection before it has gathered much beyond the cap.
// Main thread only, like the libsoup connection that reads and writes it; the written count
// may be read from any thread.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace karvelo::shell {

// Follows the frame headers of the WebSocket bytes a client sends (RFC 6455, section 5.2) and
// adds up the payload of each data message across its fragments; control frames do not count.
class MessageMeter {
 public:
  explicit MessageMeter(uint64_t max_message_bytes) : max_(max_message_bytes) {}

  // Follows the next `size` bytes. Answers false once a message has grown past the cap (and
  // from then on).
  bool feed(const uint8_t* data, std::size_t size);

 private:
  void end_header();

  uint64_t max_;
  uint8_t header_[14] = {};
  std::size_t header_size_ = 0;
  std::size_t header_needed_ = 2;
  uint64_t payload_left_ = 0;
  uint64_t message_bytes_ = 0;
  bool over_ = false;
};

struct IpcStreamCounters {
  std::atomic<uint64_t> written{0};  // bytes written to the wrapped connection so far
};

// Wraps `base` (kept alive by the result, closed with it). Reads fail with
// G_IO_ERROR_MESSAGE_TOO_LARGE once the page's message exceeds `max_message_bytes`.
// Answers a new reference; `counters` receives the stream's counters.
GIOStream* ipc_stream_new(GIOStream* base, uint64_t max_message_bytes,
                          std::shared_ptr<IpcStreamCounters>& counters);

}  // namespace karvelo::shell
