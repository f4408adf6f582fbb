// Looking at a connection's request head where the kernel holds it (MSG_PEEK), before anyone
// reads it: as far as it has come, up to the head limit, so that a head that arrives in pieces,
// or whose token follows many kilobytes of other servers' cookies, is seen whole. Each
// connection's look goes on from where its last one stopped (HeadScan): the bytes already
// looked at are not scanned again, and where the kernel keeps a peek offset for the socket
// (SO_PEEK_OFF) they are not even copied again, so a head that dribbles in a byte at a time
// costs each byte once. Each object keeps one buffer for its looks: use it from one thread at a
// time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/headless/admission_policy.h"
#include "shell/headless/page_proof.h"

namespace karvelo::shell {

// The most of a head looked at: room for a browser's head with all its cookies. A head that
// has not ended within it is judged on what it showed.
inline constexpr std::size_t kHeadLimit = 64u << 10;

// How far the looks at one connection's head have gone, and what they found.
class HeadScan {
 public:
  // The bytes of the head looked at so far.
  std::size_t scanned() const { return scanned_; }
  // What the last look found.
  const HeadSoFar& found() const { return found_; }

 private:
  friend class RequestHeadPeek;
  bool started_ = false;
  bool asked_offset_ = false;  // the kernel's peek offset was asked for
  bool by_offset_ = false;     // the kernel's peek offset stands at scanned_
  std::size_t scanned_ = 0;
  std::string tail_;  // the last bytes looked at, where a match may begin that ends further on
  HeadSoFar found_;
};

class RequestHeadPeek {
 public:
  RequestHeadPeek() : buffer_(kHeadLimit) {}

  // How far the request head of the connection `fd` has come and what it shows of the page
  // (`secrets`), going on from `scan`, this connection's looks so far. A failed look (a reset)
  // counts as the peer having closed; one that would block as nothing more having come.
  HeadSoFar look(int fd, const PageSecrets& secrets, HeadScan& scan);

 private:
  std::vector<char> buffer_;
};

// How far `bytes`, the first of a request, have come: whole once the head's empty line is among
// them or they fill the head limit.
HeadExtent head_extent(std::string_view bytes);

}  // namespace karvelo::shell
