// Page channel frames; see ipc_frames.h.
#include "shell/ipc/ipc_frames.h"

#include "json/parse.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "text/base64.h"
#include "text/decimal.h"

namespace karvelo::shell {
namespace {

// The most values a frame's arguments hold: far more than any command of the page sends (bytes
// go in binary frames), and few enough that a frame of a huge tree is refused within moments of
// its reading, not once the tree has been made.
constexpr std::size_t kMostFrameValues = 1u << 20;

// One layout serves text frames, binary header lines and window messages. The optional members are
// sorted out by the readers below, so a member that parses here may still be refused or ignored
// there.
struct RawInvokeFrame {
  std::string kind;
  uint64_t id = 0;
  std::string cmd;
  std::optional<json::JsonValue> args;
  std::optional<json::JsonValue> headers;
  std::optional<std::string> body;  // a desktop window's binary invoke: Base64 text
};

constexpr auto json_record(json::For<RawInvokeFrame>) {
  return json::record("InvokeFrame", json::required("kind", &RawInvokeFrame::kind),
                      json::required("id", &RawInvokeFrame::id),
                      json::required("cmd", &RawInvokeFrame::cmd),
                      json::optional("args", &RawInvokeFrame::args),
                      json::optional("headers", &RawInvokeFrame::headers),
                      json::optional("body", &RawInvokeFrame::body))
      .object_only();
}

// Passes a failed parse on as its own error, so callers need not check `raw` first. Absent "args"
// become a default JsonValue.
json::Result<InvokeFrame> to_invoke(json::Result<RawInvokeFrame> raw) {
  if (!raw) return raw.error();
  if (raw->kind != "invoke") return json::Error("unknown frame kind \"" + raw->kind + "\"");
  return InvokeFrame{raw->id, std::move(raw->cmd), raw->args.value_or(json::JsonValue())};
}

// The invoke of a binary frame: the header `raw` with the body `bytes`.
json::Result<InvokeFrame> to_binary_invoke(json::Result<RawInvokeFrame> raw, std::string bytes) {
  commands::RawBody body{std::move(bytes), {}};
  // A failed parse skips the header checks and gets its error from to_invoke below.
  if (raw && raw->headers) {
    if (raw->headers->kind() != json::JsonValue::Kind::kObject) {
      return json::Error("binary frame headers must be an object of strings");
    }
    for (const auto& [name, value] : raw->headers->as_object()) {
      if (value.kind() != json::JsonValue::Kind::kString) {
        return json::Error("binary frame header \"" + name + "\" must be a string");
      }
      body.headers.emplace_back(name, value.as_string());
    }
  }
  auto frame = to_invoke(std::move(raw));
  // Replaces the payload to_invoke took from "args": a binary invoke that carries "args" as well
  // loses them without an error.
  if (frame) frame->payload = std::move(body);
  return frame;
}

}  // namespace

json::Result<InvokeFrame> read_invoke_frame(std::string_view text) {
  auto raw = json::parse<RawInvokeFrame>(text, kMostFrameValues);
  if (raw && raw->body) return json::Error("a text frame carries no body: send a binary frame");
  return to_invoke(std::move(raw));
}

json::Result<InvokeFrame> read_binary_invoke_frame(std::string_view bytes) {
  // Only the first line feed separates, so the body may hold more of them, while the header JSON
  // must stand on one line. With nothing after the line feed the body is empty, not an error.
  const auto line_end = bytes.find('\n');
  if (line_end == std::string_view::npos) return json::Error("binary frame without a header line");
  auto raw = json::parse<RawInvokeFrame>(bytes.substr(0, line_end), kMostFrameValues);
  return to_binary_invoke(std::move(raw), std::string(bytes.substr(line_end + 1)));
}

json::Result<InvokeFrame> read_window_invoke_frame(std::string_view text) {
  auto raw = json::parse<RawInvokeFrame>(text, kMostFrameValues);
  // No "body" means an ordinary invoke; a failed parse takes the same way out with its error.
  if (!raw || !raw->body) return to_invoke(std::move(raw));
  auto bytes = karvelo::text::decode_base64(*raw->body);
  if (!bytes) return json::Error("a binary invoke's \"body\" must be Base64 text");
  // Frees the Base64 text, about a third longer than the bytes it stood for, before the frame is
  // built.
  raw->body.reset();
  return to_binary_invoke(std::move(raw), std::move(*bytes));
}

// Reads member by member instead of parsing the whole frame, so damage after the id does no harm:
// {"id":7,"cmd":} still gives 7. An error before or in the id ends in the catch and gives nothing.
std::optional<uint64_t> read_frame_id(std::string_view frame, bool binary) {
  // Without a line feed, find gives npos and substr keeps the whole frame.
  if (binary) frame = frame.substr(0, frame.find('\n'));
  try {
    json::TextReader src(frame);
    src.begin_object();
    while (const auto key = src.next_key()) {
      if (*key == "id") return json::read<uint64_t>(src);
      src.skip_value();
    }
  } catch (const json::Error&) {
  }
  return std::nullopt;
}

std::string reply_frame_head(uint64_t id, bool ok) {
  std::string out = R"({"kind":"reply","id":)";
  text::append_decimal(out, id);
  out += ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"error":)";
  return out;
}

// `value_json` goes in unchecked, so it must be one complete JSON value. For id 7, true and 42 the
// frame is {"kind":"reply","id":7,"ok":true,"value":42}.
std::string reply_frame(uint64_t id, bool ok, std::string_view value_json) {
  std::string out = reply_frame_head(id, ok);
  out += value_json;
  out += kReplyFrameTail;
  return out;
}

std::string event_frame_head(uint64_t handler, std::string_view event, uint32_t event_id) {
  std::string out = R"({"kind":"event","handler":)";
  text::append_decimal(out, handler);
  out += R"(,"event":)";
  // The event name may come from a page, so it is written as a JSON string with its quotes and
  // escapes; pasted raw, a quote in it would break the frame.
  out += json::to_json(event);
  out += R"(,"id":)";
  text::append_decimal(out, event_id);
  out += R"(,"payload":)";
  return out;
}

std::string event_frame(uint64_t handler, std::string_view event, uint32_t event_id,
                        std::string_view payload_json) {
  std::string out = event_frame_head(handler, event, event_id);
  out += payload_json;
  out += kEventFrameTail;
  return out;
}

}  // namespace karvelo::shell
