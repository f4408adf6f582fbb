// The request head seen in place; see request_head_peek.h.
#include "shell/headless/request_head_peek.h"

#include <sys/socket.h>

#include <cerrno>
#include <string_view>

namespace karvelo::shell {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

HeadExtent head_extent(std::string_view bytes) {
  if (bytes.empty()) return HeadExtent::kNothing;
  if (bytes.size() >= kHeadLimit || bytes.find(kHeadEnd) != std::string_view::npos)
    return HeadExtent::kWhole;
  return HeadExtent::kPart;
}

HeadSoFar RequestHeadPeek::look(int fd, const PageSecrets& secrets) {
  const ssize_t n = ::recv(fd, buffer_.data(), buffer_.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return {HeadExtent::kPeerClosed, PageProof::kNone};
  if (n < 0) {
    const bool waiting = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    return {waiting ? HeadExtent::kNothing : HeadExtent::kPeerClosed, PageProof::kNone};
  }
  std::string_view bytes(buffer_.data(), static_cast<std::size_t>(n));
  // Only the head counts: what follows its end is another request's, or a body's.
  if (const auto end = bytes.find(kHeadEnd); end != std::string_view::npos)
    bytes = bytes.substr(0, end + kHeadEnd.size());
  return {head_extent(bytes), proof_in(bytes, secrets)};
}

}  // namespace karvelo::shell
