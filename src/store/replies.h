// The reply forms the store's command bodies share: an update's envelope, and a listing's
// answer with its "num_pages: " line. Stateless; safe from any thread.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "store/command_response.h"
#include "store/console.h"
#include "store/paging.h"
#include "store/store_error.h"

namespace karvelo::store {

inline constexpr std::string_view kUpdateFailed = "Failed to update: ";

// "success" with the stored record and `success_message`, or "error" with "Failed to update: " +
// the store error's text and no data. An update never rejects.
template <typename M>
CommandResponse<M> update_response(StoreResult<M> stored, std::string_view success_message) {
  if (!stored) {
    return {ResponseKind::kError, std::string(kUpdateFailed) + stored.error().text(), std::nullopt};
  }
  return {ResponseKind::kSuccess, std::string(success_message), std::move(stored).value()};
}

// The envelope of a create or delete: "success", the message, no data.
inline TextResponse done_response(std::string_view message) {
  return {ResponseKind::kSuccess, std::string(message), std::nullopt};
}

// The page's records after printing "num_pages: " + the number of pages; a refused window
// rejects with its own text, a store failure with `failure_text`, and neither prints.
template <typename M>
CommandResult<std::vector<M>> page_reply(PageResult<M> listed, std::string_view failure_text) {
  if (!listed) {
    if (const auto* refused = std::get_if<PageRefusal>(&listed.error())) {
      return Rejection{refused->text};
    }
    return Rejection{std::string(failure_text)};
  }
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, listed.value().num_pages).ptr;
  print_line(std::string("num_pages: ").append(digits, end));
  return std::move(listed).value().rows;
}

}  // namespace karvelo::store
