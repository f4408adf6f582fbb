// The stream protocol; see stream.h. The abort handler runs on the shell's thread; it only
// compares its own copy of the id and sets the stream's stop flag.
#include "commands/stream.h"

#include "json/parse.h"
#include "json/writer.h"

namespace karvelo::commands {

std::optional<std::string> read_abort_id(std::string_view payload_json) {
  auto payload = json::parse<AbortEventPayload>(payload_json);
  if (!payload) return std::nullopt;
  return std::move(payload->id);
}

namespace {

// Registers the handler that sets `stop` on an abort naming `id`; answers the listener id.
uint32_t listen_for_abort_of(app::AppHandle& handle, std::string id, std::stop_source stop) {
  return handle.listen(std::string(kAbortStreamEvent), [id = std::move(id), stop = std::move(stop)](
                                                           std::string_view payload) mutable {
    auto named = read_abort_id(payload);
    if (named && *named == id) stop.request_stop();
  });
}

}  // namespace

AbortWatch::AbortWatch(app::AppHandle& handle, std::string id)
    : handle_(handle), listener_(listen_for_abort_of(handle, std::move(id), stop_)) {}

AbortWatch::~AbortWatch() { handle_.unlisten(listener_); }

Stream::Stream(app::AppHandle& handle, std::string id, uint16_t status)
    : Stream(handle, std::move(id), Deferred{}) {
  status_ = status;
  listen_for_abort();
}

Stream::Stream(app::AppHandle& handle, std::string id, Deferred)
    : handle_(handle), id_(std::move(id)), status_(200) {}

void Stream::listen_for_abort() {
  if (listener_) return;
  listener_ = listen_for_abort_of(handle_, id_, stop_);
}

bool Stream::emit(std::string_view data) {
  return handle_.emit(kStreamChunkEvent, json::to_json(StreamChunkView{id_, data, false, status_}));
}

Stream::~Stream() {
  try {
    handle_.emit(kStreamChunkEvent, json::to_json(StreamChunkView{id_, "", true, status_}));
  } catch (...) {
    // The final chunk is best effort once the shell is gone; the listener still goes.
  }
  if (listener_) handle_.unlisten(*listener_);
}

}  // namespace karvelo::commands
