// The reply channel of one command request: settled exactly once, with a resolve or a reject
// carrying one JSON text, by its owner on whatever thread runs it (the sink must accept that).
// A reply dropped unsettled (its task never ran) rejects itself, so no request waits forever.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace karvelo::commands {

class Reply {
 public:
  // Receives the outcome: ok, and the JSON text of the value (ok) or of the rejection.
  using Sink = std::function<void(bool ok, std::string json)>;

  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  // The moved-from reply is settled: it sends nothing.
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&&) = delete;
  Reply(const Reply&) = delete;
  ~Reply();

  void resolve(std::string json) { settle(true, std::move(json)); }
  void reject(std::string json) { settle(false, std::move(json)); }
  // Rejects with `text` written as a JSON string.
  void reject_text(std::string_view text);
  bool settled() const { return !sink_; }

 private:
  void settle(bool ok, std::string json);
  Sink sink_;  // empty once settled
};

}  // namespace karvelo::commands
