// Looking at a connection's request head where the kernel holds it (MSG_PEEK), before anyone
// reads it: as far as it has come, up to the head limit, so that a head that arrives in pieces,
// or whose token follows many kilobytes of other servers' cookies, is seen whole. Each
// object keeps one buffer for its looks: use it from one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "shell/headless/admission_policy.h"
#include "shell/headless/page_proof.h"

namespace karvelo::shell {

// The most of a head looked at: room for a browser's head with all its cookies. A head that
// has not ended within it is judged on what it showed.
inline constexpr std::size_t kHeadLimit = 64u << 10;

class RequestHeadPeek {
 public:
  RequestHeadPeek() : buffer_(kHeadLimit) {}

  // How far the request head of the connection `fd` has come and what it shows of the page
  // (`secrets`). A failed look (a reset) counts as the peer having closed; one that would block
  // as nothing having come.
  HeadSoFar look(int fd, const PageSecrets& secrets);

 private:
  std::vector<char> buffer_;
};

// How far `bytes`, the first of a request, have come: whole once the head's empty line is among
// them or they fill the head limit.
HeadExtent head_extent(std::string_view bytes);

}  // namespace karvelo::shell
