// Strict UTF-8 checking of a body in pieces; see utf8_pieces.h.
#include "net/encodings/utf8_pieces.h"

#include "json/utf8.h"

namespace karvelo::net {

// Checks each piece together with what the last one left over and holds back an unfinished tail,
// which finish() reports if nothing completes it. E2 82 gives empty text, and AC after it the euro
// sign.
NetResult<std::string_view> Utf8PieceJoiner::add(std::string_view piece) {
  std::string_view text = piece;
  if (!carried_.empty()) {
    joined_.assign(carried_);
    joined_.append(piece);
    carried_.clear();
    text = joined_;
  }
  const std::optional<json::Utf8Fault> fault = json::find_utf8_fault(text);
  if (!fault) return text;
  // Length 0 marks a character cut off by the end, not an invalid one.
  if (fault->length != 0) return NetError(fault->message());
  carried_.assign(text.substr(fault->index));
  carried_index_ = fault->index;
  return text.substr(0, fault->index);
}

NetResult<void> Utf8PieceJoiner::finish() {
  if (carried_.empty()) return {};
  carried_.clear();
  return NetError(json::Utf8Fault{carried_index_, 0}.message());
}

}  // namespace karvelo::net
