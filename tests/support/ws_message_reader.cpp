// The bulk WebSocket message reader; see ws_message_reader.h.
#include "support/ws_message_reader.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace karvelo::testing {
namespace {

// 4 MiB, the least free room that next() offers each recv.
constexpr std::size_t kReadBlock = 4 << 20;

}  // namespace

// On false, `header` is set once two bytes are there and `payload` once the whole header is;
// next() sizes its buffer from them.
bool WsMessageReader::frame_ready(std::size_t& header, std::size_t& payload) const {
  const std::size_t available = end_ - begin_;
  if (available < 2) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_);
  const unsigned length = bytes[1] & 0x7F;
  // Lengths up to 125 stand in the second byte; 126 announces two more bytes and 127 eight. No
  // mask key is counted, as servers send none.
  header = length == 126 ? 4 : length == 127 ? 10 : 2;
  if (available < header) return false;
  payload = length;
  if (length >= 126) {
    payload = 0;
    // The length is big-endian: 0x01 0x00 gives 256.
    for (std::size_t i = 2; i < header; ++i) payload = (payload << 8) | bytes[i];
  }
  return available >= header + payload;
}

std::optional<std::string_view> WsMessageReader::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t header = 0;
    std::size_t payload = 0;
    while (frame_ready(header, payload)) {
      const auto first = static_cast<unsigned char>(buffer_[begin_]);
      const std::size_t start = begin_ + header;
      // Steps past the frame before judging it, so skipped control frames and returned messages
      // are both consumed.
      begin_ = start + payload;
      const unsigned opcode = first & 0x0F;
      if (opcode == 0xA) ++pongs_;
      if (opcode == 0x9 || opcode == 0xA) continue;
      if (opcode == 0x8 || !(first & 0x80) || opcode == 0x0) return std::nullopt;
      return std::string_view(buffer_).substr(start, payload);
    }
    // Keep the partial frame at the front, with room for a block behind it.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    // With 1 MiB read of a 10 MiB message, this asks for the whole message rather than 5 MiB.
    const std::size_t wanted = std::max(end_ + kReadBlock, header + payload);
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    const ssize_t n = ::recv(socket_.fd(), buffer_.data() + end_, buffer_.size() - end_, 0);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      continue;
    }
    // EAGAIN means only that nothing has come yet, so the wait below uses what is left of the
    // timeout.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !socket_.readable(left)) return std::nullopt;
  }
}

}  // namespace karvelo::testing
