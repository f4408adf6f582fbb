// Utf8PieceJoiner: strict UTF-8 checking of a body that arrives in pieces, for streaming
// it on as text. A character split between two pieces is carried (at most 3 bytes) into
// the next piece; only invalid bytes, or an incomplete character left at the end, fail.
// Belongs to one stream; not shared between threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/net_error.h"

namespace karvelo::net {

class Utf8PieceJoiner {
 public:
  // The text of the characters that the carried bytes and this piece complete (possibly
  // empty), valid until the next call: a part of `piece` itself unless bytes were carried
  // into it; the bytes of a character that the piece leaves unfinished are kept for the next.
  // Fails with "invalid utf-8 sequence of N bytes from index I", I counted from the start of
  // the carried bytes followed by the piece.
  NetResult<std::string_view> add(std::string_view piece);

  // Ends the stream: fails with "incomplete utf-8 byte sequence from index I" when a
  // character was left unfinished, I being where it began in the last add() call's text.
  NetResult<void> finish();

 private:
  std::string carried_;
  std::string joined_;  // the carried bytes followed by the piece, when there were any
  std::size_t carried_index_ = 0;
};

}  // namespace karvelo::net
