// The settle-once reply; see reply.h.
#include "commands/reply.h"

#include "json/writer.h"

namespace karvelo::commands {

Reply::~Reply() {
  if (sink_) reject_text("the command ended without a reply");
}

void Reply::reject_text(std::string_view text) { reject(json::to_json(text)); }

void Reply::settle(bool ok, std::string json) {
  if (!sink_) return;
  // Emptied before the call, so a sink that throws or settles again cannot send twice. The
  // explicit null is needed because a moved-from std::function is unspecified.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(ok, std::move(json));
}

}  // namespace karvelo::commands
