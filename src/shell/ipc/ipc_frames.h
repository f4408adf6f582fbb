// The frames of the page channel, shared by both front ends: the page's invoke frame and the
// reply and event frames of the back end. Pure functions; safe from any thread.
//
//   invoke: {"kind":"invoke","id":N,"cmd":"NAME","args":VALUE}
//   reply:  {"kind":"reply","id":N,"ok":true,"value":VALUE} | {...,"ok":false,"error":VALUE}
//   event:  {"kind":"event","handler":H,"event":E,"id":EVENT_ID,"payload":VALUE}
// A binary invoke is the invoke JSON without "args" (with "headers": {NAME: TEXT, ...} when
// the command reads request headers), a line feed, then the raw bytes. The desktop window's
// script messages carry no binary data: there a binary invoke is the header object with the
// raw bytes as "body", their standard Base64 text (padded, without line breaks).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/request.h"
#include "json/error.h"

namespace karvelo::shell {

struct InvokeFrame {
  uint64_t id = 0;
  std::string cmd;
  std::variant<json::JsonValue, commands::RawBody> payload;
};

// Reads a text frame; refuses anything but a well-formed invoke frame.
json::Result<InvokeFrame> read_invoke_frame(std::string_view text);
// Reads a binary frame: the invoke header line, then the raw body.
json::Result<InvokeFrame> read_binary_invoke_frame(std::string_view bytes);
// Reads a script message of the desktop window, as JSON text: an invoke frame, or a binary
// invoke's header object with its "body".
json::Result<InvokeFrame> read_window_invoke_frame(std::string_view text);
// The "id" of a frame that the readers above refuse, when it can still be read: the top-level
// object's "id" member is an unsigned integer, and every member before it is well-formed (what
// follows it is not looked at). A binary frame's id is looked for in its header line.
std::optional<uint64_t> read_frame_id(std::string_view frame, bool binary);

// `value_json` is the JSON text of the value or of the rejection, written by the back end.
std::string reply_frame(uint64_t id, bool ok, std::string_view value_json);
// The reply frame in three parts, like the event frame below: the head, the value, the tail.
std::string reply_frame_head(uint64_t id, bool ok);
inline constexpr std::string_view kReplyFrameTail = "}";
std::string event_frame(uint64_t handler, std::string_view event, uint32_t event_id,
                        std::string_view payload_json);
// The event frame in three parts, for a sender that writes the payload without copying it:
// the head, then the payload, then the tail.
std::string event_frame_head(uint64_t handler, std::string_view event, uint32_t event_id);
inline constexpr std::string_view kEventFrameTail = "}";

}  // namespace karvelo::shell
