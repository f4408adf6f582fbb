// The request head seen in place; see request_head_peek.h.
#include "shell/headless/request_head_peek.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace karvelo::shell {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kTokenKey = "token=";

}  // namespace

HeadExtent head_extent(std::string_view bytes) {
  if (bytes.empty()) return HeadExtent::kNothing;
  if (bytes.size() >= kHeadLimit || bytes.find(kHeadEnd) != std::string_view::npos)
    return HeadExtent::kWhole;
  return HeadExtent::kPart;
}

HeadSoFar RequestHeadPeek::look(int fd, const PageSecrets& secrets, HeadScan& scan) {
  if (scan.found_.extent == HeadExtent::kWhole || scan.found_.extent == HeadExtent::kPeerClosed)
    return scan.found_;
  // The first look reads from the start; the peek offset is set for the looks after it, so a
  // connection judged at its first look (most of a flood's) costs no call for it.
  if (scan.started_ && !scan.asked_offset_) {
    scan.asked_offset_ = true;
    int offset = static_cast<int>(scan.scanned_);
    scan.by_offset_ = ::setsockopt(fd, SOL_SOCKET, SO_PEEK_OFF, &offset, sizeof offset) == 0;
  }
  scan.started_ = true;
  // With the peek offset only what came since the last look is read; without it, the head
  // from its start.
  const std::size_t skip = scan.by_offset_ ? 0 : scan.scanned_;
  const std::size_t most = kHeadLimit - scan.scanned_ + skip;
  const ssize_t n = ::recv(fd, buffer_.data(), most, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return scan.found_;
    return scan.found_ = {HeadExtent::kPeerClosed, PageProof::kNone};
  }
  if (static_cast<std::size_t>(n) <= skip) {
    // Nothing more: a peer that closed before sending anything has gone; one that sent part
    // of its head is judged on that.
    if (n == 0 && scan.scanned_ == 0) scan.found_ = {HeadExtent::kPeerClosed, PageProof::kNone};
    return scan.found_;
  }
  const std::string_view fresh(buffer_.data() + skip, static_cast<std::size_t>(n) - skip);
  std::string window = scan.tail_;
  window += fresh;
  scan.scanned_ += fresh.size();
  std::string_view seen = window;
  // Only the head counts: what follows its end is another request's, or a body's.
  const auto end = seen.find(kHeadEnd);
  if (end != std::string_view::npos) seen = seen.substr(0, end + kHeadEnd.size());
  scan.found_.proof = std::max(scan.found_.proof, proof_in(seen, secrets));
  scan.found_.extent = end != std::string_view::npos || scan.scanned_ >= kHeadLimit
                           ? HeadExtent::kWhole
                           : HeadExtent::kPart;
  // A match that ends in bytes still to come begins at most this far back.
  const std::size_t keep = std::max(kHeadEnd.size(), kTokenKey.size() + secrets.token.size()) - 1;
  scan.tail_ = window.substr(window.size() - std::min(keep, window.size()));
  return scan.found_;
}

}  // namespace karvelo::shell
