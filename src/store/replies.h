// The reply forms the store's command bodies share (a body answers a StoreResult: its value, or a
// StoreError of kind kRefused whose text rejects the request, as a JSON string): an
// update's envelope, and a listing's answer with its "num_pages: " line. The command layer
// writes them as JSON. Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "commands/command_response.h"
#include "store/paging.h"
#include "store/store_error.h"
#include "text/decimal.h"

namespace karvelo::store {

using commands::CommandResponse;

// The envelope whose data is text; the store's commands always leave it null.
using TextResponse = commands::CommandResponse<std::string>;

inline constexpr std::string_view kUpdateFailed = "Failed to update: ";

// "success" with the stored record and `success_message`, or "error" with "Failed to update: " +
// the store error's text and no data. An update never rejects.
template <typename M>
commands::CommandResponse<M> update_response(StoreResult<M> stored,
                                             std::string_view success_message) {
  if (!stored) {
    return commands::CommandResponse<M>::error(std::string(kUpdateFailed) + stored.error().text());
  }
  return commands::CommandResponse<M>::success(std::string(success_message),
                                               std::move(stored).value());
}

// The envelope of a create or delete: "success", the message, no data.
inline TextResponse done_response(std::string_view message) {
  return TextResponse::success(std::string(message));
}

// The page's records after printing "num_pages: " + the number of pages; a refused window
// rejects with its own text, a store failure with `failure_text`, and neither prints.
template <typename M>
StoreResult<std::vector<M>> page_reply(PageResult<M> listed, std::string_view failure_text) {
  if (!listed) {
    if (listed.error().kind() == StoreError::Kind::kRefused) return std::move(listed).error();
    return StoreError::refused(failure_text);
  }
  app::print_line("num_pages: " + text::decimal(listed.value().num_pages));
  return std::move(listed).value().rows;
}

}  // namespace karvelo::store
