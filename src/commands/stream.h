// The stream protocol shared by every long command that reports through "fetch-stream-chunk"
// and stops on "abort-fetch-stream": the two payloads, the abort registration, and the guard
// that ends every stream with exactly one final chunk and then stops listening — on success,
// failure, abort and exception alike — before the command settles its request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "json/declared_form.h"

namespace karvelo::commands {

inline constexpr std::string_view kStreamChunkEvent = "fetch-stream-chunk";
inline constexpr std::string_view kAbortStreamEvent = "abort-fetch-stream";

template <typename Text>
struct BasicStreamChunkPayload {
  Text id;
  Text data;
  bool done = false;
  uint16_t status = 200;
};
using StreamChunkPayload = BasicStreamChunkPayload<std::string>;
// The same record over texts held elsewhere, written without copying them first.
using StreamChunkView = BasicStreamChunkPayload<std::string_view>;

template <typename Text>
constexpr auto json_record(json::For<BasicStreamChunkPayload<Text>>) {
  using Payload = BasicStreamChunkPayload<Text>;
  return json::record("StreamChunkPayload", json::required("id", &Payload::id),
                      json::required("data", &Payload::data),
                      json::required("done", &Payload::done),
                      json::required("status", &Payload::status));
}

struct AbortEventPayload {
  std::string id;
};

constexpr auto json_record(json::For<AbortEventPayload>) {
  return json::record("AbortEventPayload", json::required("id", &AbortEventPayload::id));
}

// The id an abort payload names, or nothing when the payload is malformed.
std::optional<std::string> read_abort_id(std::string_view payload_json);

// An abort listener without a stream, for a request that hears its abort before it streams
// anything (or without ever streaming): registered on construction for the stream id (its
// token is set by an abort whose id equals it byte for byte), removed on destruction.
class AbortWatch {
 public:
  AbortWatch(app::AppHandle& handle, std::string id);
  ~AbortWatch();
  AbortWatch(const AbortWatch&) = delete;
  AbortWatch& operator=(const AbortWatch&) = delete;

  std::stop_token token() const { return stop_.get_token(); }

 private:
  app::AppHandle& handle_;
  std::stop_source stop_;
  uint32_t listener_;
};

// One running stream: registers its abort handler on construction (the stream's cancellation
// flag is set by an abort whose id equals the stream id byte for byte), emits chunks, and on
// destruction emits the final chunk ("data" empty, "done" true) and unregisters the handler.
// Used by the one thread that runs the stream.
class Stream {
 public:
  Stream(app::AppHandle& handle, std::string id, uint16_t status = 200);
  // A stream whose abort handler is registered later, with listen_for_abort().
  struct Deferred {};
  Stream(app::AppHandle& handle, std::string id, Deferred);
  ~Stream();

  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void listen_for_abort();
  bool cancelled() const { return stop_.stop_requested(); }
  std::stop_token stop_token() const { return stop_.get_token(); }
  // The status carried by the chunks from now on, the final one included.
  void set_status(uint16_t status) { status_ = status; }

  // Emits one chunk with "done" false. Answers false when the shell refused the event.
  bool emit(std::string_view data);

 private:
  app::AppHandle& handle_;
  std::string id_;
  uint16_t status_;
  std::stop_source stop_;
  std::optional<uint32_t> listener_;
};

}  // namespace karvelo::commands
