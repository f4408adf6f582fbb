/*
 * Checks text arriving in pieces as UTF-8: add() returns the complete characters and carries a
 * sequence cut off at the end into the next call, and finish() fails if one is still pending.
 */
#include "net/utf8_pieces.h"

#include "json/utf8.h"

namespace karvelo::net {

NetResult<std::string> Utf8PieceJoiner::add(std::string_view piece) {
  std::string text = std::move(carried_);
  carried_.clear();
  text.append(piece);
  const std::optional<json::Utf8Fault> fault = json::find_utf8_fault(text);
  if (!fault) return text;
  if (fault->length != 0) return NetError(fault->message());
  carried_ = text.substr(fault->index);
  carried_index_ = fault->index;
  text.resize(fault->index);
  return text;
}

NetResult<void> Utf8PieceJoiner::finish() {
  if (carried_.empty()) return {};
  carried_.clear();
  return NetError(json::Utf8Fault{carried_index_, 0}.message());
}

}  // namespace karvelo::net
