// What the store's command bodies answer, before the command layer writes it as JSON:
// CommandResponse (the "kind" / "message" / "data" envelope) and Rejection (a request rejected
// with a text). Plain value types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/result.h"

namespace karvelo::store {

enum class ResponseKind { kSuccess, kError };

// "success" or "error".
constexpr std::string_view kind_text(ResponseKind kind) {
  return kind == ResponseKind::kSuccess ? "success" : "error";
}

// The envelope; absent data is written as null.
template <typename T>
struct CommandResponse {
  ResponseKind kind = ResponseKind::kSuccess;
  std::string message;
  std::optional<T> data;

  bool operator==(const CommandResponse&) const = default;
};

// The envelope whose data is text; the store's commands always leave it null.
using TextResponse = CommandResponse<std::string>;

// The request is rejected with `message` as a JSON string.
struct Rejection {
  std::string message;

  bool operator==(const Rejection&) const = default;
};

template <typename T>
using CommandResult = Result<T, Rejection>;

}  // namespace karvelo::store
