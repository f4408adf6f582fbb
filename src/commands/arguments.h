// Reading a command's arguments by key, with the refusal texts the page receives, and the
// application the command runs in. Each reader throws CommandError with the whole text
// ("invalid args `key` for command `name`: ..."), which the command's wrapper turns into the
// rejection. Used by one command run on one thread.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "commands/command_error.h"
#include "commands/request.h"
#include "json/parse.h"

namespace karvelo::commands {

// The readers alone, for commands that need nothing of the application (the shell's plugins).
class ArgumentReader {
 public:
  ArgumentReader(const std::string& command, const std::variant<json::JsonValue, RawBody>& payload)
      : command_(command), payload_(payload) {}

  const std::string& command() const { return command_; }

  // A JSON string under `key`, taken unchanged. `expected` names the kind in a type refusal.
  std::string text(std::string_view key, std::string_view expected = "a string") const;

  // The value under `key`, or null when it is absent (or the body is raw bytes).
  const json::JsonValue* find(std::string_view key) const;

  // A whole number from -2147483648 to 2147483647 under `key`.
  int32_t id32(std::string_view key) const;

  // The value under `key` read as the record (or any type json::read knows) T.
  template <typename T>
  T record(std::string_view key) const {
    auto value = json::from_value<T>(member(key));
    if (!value) refuse(key, value.error().message());
    return std::move(value).value();
  }

 private:
  // The value under `key`; refused when the key is missing or the body is raw bytes.
  const json::JsonValue& member(std::string_view key) const;
  [[noreturn]] void refuse(std::string_view key, std::string_view description) const;

  const std::string& command_;
  const std::variant<json::JsonValue, RawBody>& payload_;
};

// What a command body is given: its arguments and the application it runs in.
class Arguments : public ArgumentReader {
 public:
  Arguments(app::AppHandle& app, const std::string& command,
            const std::variant<json::JsonValue, RawBody>& payload, std::stop_token abort = {},
            std::stop_token page_closed = {}, const std::any* grants = nullptr)
      : ArgumentReader(command, payload),
        app_(app),
        abort_(std::move(abort)),
        page_closed_(std::move(page_closed)),
        grants_(grants) {}

  app::AppHandle& app() const { return app_; }

  // For a row that hears its abort from the dispatch on (LongTaskRules::early_abort): set by
  // an "abort-fetch-stream" naming the request's "id" since the request was dispatched.
  // Otherwise a token that is never set.
  const std::stop_token& abort() const { return abort_; }
  // For a bounded row (LongTaskRules::bounded) of a page: set once the page that sent the
  // request has closed. Otherwise a token that is never set.
  const std::stop_token& page_closed() const { return page_closed_; }

  // What the shell's gate granted the request (CommandRequest::grants), when it is a T; null
  // otherwise.
  template <typename T>
  const T* grants() const {
    return grants_ ? std::any_cast<T>(grants_) : nullptr;
  }
  // The managed state of type T; refused with the state text while it is not registered.
  template <typename T>
  std::shared_ptr<T> state() const {
    if (auto value = app_.state().get<T>()) return value;
    throw CommandError("state not managed for field `state` on command `" + command() +
                       "`. You must call `.manage()` before using this command");
  }

 private:
  app::AppHandle& app_;
  std::stop_token abort_;
  std::stop_token page_closed_;
  const std::any* grants_;
};

}  // namespace karvelo::commands
