// CommandResponse: the reply envelope of the store's create, update and delete commands,
// written as {"kind":...,"message":...,"data":...} in that order, "data" always present.
#pragma once

#include <optional>
#include <string>

#include "json/writer.h"

namespace karvelo::commands {

template <typename Data>
struct CommandResponse {
  enum class Kind { kSuccess, kError };
  Kind kind;
  std::string message;
  std::optional<Data> data;

  static CommandResponse success(std::string message, std::optional<Data> data = std::nullopt) {
    return {Kind::kSuccess, std::move(message), std::move(data)};
  }
  static CommandResponse error(std::string message) {
    return {Kind::kError, std::move(message), std::nullopt};
  }
};

template <typename Data>
void json_write(json::Writer& w, const CommandResponse<Data>& response) {
  w.begin_object();
  w.key("kind").string(response.kind == CommandResponse<Data>::Kind::kSuccess ? "success"
                                                                              : "error");
  w.key("message").string(response.message);
  w.key("data");
  json::write(w, response.data);
  w.end_object();
}

}  // namespace karvelo::commands
