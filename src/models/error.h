// The one error type of the models layer and the Result<T> its operations answer. Plain
// values: safe to copy and to hand between threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "app/result.h"

namespace karvelo::models {

// Texts the models layer fails with.
inline constexpr std::string_view kModelNotFound = "Model not found";
inline constexpr std::string_view kGgufFileNotFound = "GGUF file not found";
// A GGUF file whose "general.file_type" is not a non-negative integer.
inline constexpr std::string_view kInvalidFileType =
    "GGUF general.file_type is not a non-negative integer";

// Why a models operation failed. An ordinary failure is turned by each command into its own
// reply form (often null); a rejection rejects the command at once with its message as the
// reply, whatever that command's usual failure reply is, and ends a listing in progress.
class Error {
 public:
  enum class Kind { kFailure, kRejection };

  explicit Error(std::string message, Kind kind = Kind::kFailure)
      : message_(std::move(message)), kind_(kind) {}
  static Error rejection(std::string message) {
    return Error(std::move(message), Kind::kRejection);
  }

  const std::string& message() const { return message_; }
  Kind kind() const { return kind_; }
  bool rejects_command() const { return kind_ == Kind::kRejection; }

 private:
  std::string message_;
  Kind kind_;
};

// A value or the Error that prevented it.
template <class T>
using Result = app::Result<T, Error>;

}  // namespace karvelo::models
