// The page's WebSocket byte stream; see ipc_stream.h. Two small GIO stream types (input and
// output, both pollable as libsoup's WebSocket needs) joined by a GSimpleIOStream. The stream
// functions GIO calls only pass bytes on and allocate nothing, so they cannot throw.
#include "shell/headless/ipc_stream.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <new>
#include <utility>

#include "shell/ipc/callback_guard.h"
#include "shell/ipc/glib_ptr.h"

namespace karvelo::shell {

bool MessageMeter::feed(const uint8_t* data, std::size_t size) {
  while (size > 0 && !over_) {
    if (payload_left_ > 0) {
      const auto take = static_cast<std::size_t>(std::min<uint64_t>(payload_left_, size));
      payload_left_ -= take;
      data += take;
      size -= take;
      continue;
    }
    header_[header_size_++] = *data++;
    --size;
    if (header_size_ == 2) {
      const uint8_t length = header_[1] & 0x7F;
      header_needed_ = 2 +
                       (length == 126   ? 2
                        : length == 127 ? 8
                                        : 0) +
                       (header_[1] & 0x80 ? 4 : 0);
    }
    if (header_size_ == header_needed_) end_header();
  }
  return !over_;
}

void MessageMeter::end_header() {
  const uint8_t opcode = header_[0] & 0x0F;
  const bool final_fragment = header_[0] & 0x80;
  uint64_t length = header_[1] & 0x7F;
  const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (extended > 0) {
    length = 0;
    for (std::size_t i = 0; i < extended; ++i) length = (length << 8) | header_[2 + i];
  }
  header_size_ = 0;
  header_needed_ = 2;
  payload_left_ = length;
  if (opcode == 0x8) closing_ = true;
  if (opcode >= 0x8) return;  // ping, pong and close: not part of a message
  if (length > max_ - message_bytes_) {
    over_ = true;
    return;
  }
  message_bytes_ = final_fragment ? 0 : message_bytes_ + length;
}

namespace {

constexpr std::string_view kLogTarget = "karvelo::headless";

// What one pass of libsoup's reading takes before the main loop has its turn again. libsoup
// reads what the socket holds until it would block, then handles every message it read: a page
// that sends megabytes of small calls at once would otherwise hold the main thread for all of
// them (seconds on a busy machine), and every other page's call would wait behind the lot.
constexpr std::size_t kReadPassBytes = 256u << 10;

GError* too_large_error() {
  return g_error_new_literal(G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE,
                             "the page sent a message larger than the connection accepts");
}

// --- input ---

// What an input stream holds besides its GObject parts.
struct InputState {
  GObjectRef<GInputStream> base;
  MessageMeter meter;
  std::size_t pass_read = 0;  // read in libsoup's current pass
};

struct IpcInput {
  GInputStream parent;
  InputState* state;  // owned: freed with the stream
};
struct IpcInputClass {
  GInputStreamClass parent_class;
};

void ipc_input_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(IpcInput, ipc_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              ipc_input_pollable_init))

IpcInput* as_input(gpointer stream) {
  return G_TYPE_CHECK_INSTANCE_CAST(stream, ipc_input_get_type(), IpcInput);
}

// Passes the bytes just read through the meter; a message past the cap turns into an error.
gssize metered(IpcInput* self, gssize read, void* buffer, GError** error) {
  if (read > 0 && !self->state->meter.feed(static_cast<const uint8_t*>(buffer),
                                           static_cast<std::size_t>(read))) {
    g_propagate_error(error, too_large_error());
    return -1;
  }
  return read;
}

gssize ipc_input_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                      GError** error) noexcept {
  IpcInput* self = as_input(stream);
  return metered(self,
                 g_input_stream_read(self->state->base.get(), buffer, count, cancellable, error),
                 buffer, error);
}

// A pass ends when the socket has nothing more or kReadPassBytes have been read: libsoup is told
// that the read would block, handles what it has, and reads on at the main loop's next turn (the
// socket is still readable).
gssize ipc_input_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                                  GError** error) noexcept {
  IpcInput* self = as_input(stream);
  InputState& state = *self->state;
  if (state.pass_read >= kReadPassBytes) {
    state.pass_read = 0;
    g_propagate_error(
        error, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "the main loop's turn"));
    return -1;
  }
  const gssize read = g_pollable_input_stream_read_nonblocking(
      G_POLLABLE_INPUT_STREAM(state.base.get()), buffer,
      std::min<gsize>(count, kReadPassBytes - state.pass_read), nullptr, error);
  if (read > 0) {
    state.pass_read += static_cast<std::size_t>(read);
  } else {
    state.pass_read = 0;
  }
  return metered(self, read, buffer, error);
}

gboolean ipc_input_can_poll(GPollableInputStream* stream) noexcept {
  return g_pollable_input_stream_can_poll(
      G_POLLABLE_INPUT_STREAM(as_input(stream)->state->base.get()));
}

gboolean ipc_input_is_readable(GPollableInputStream* stream) noexcept {
  return g_pollable_input_stream_is_readable(
      G_POLLABLE_INPUT_STREAM(as_input(stream)->state->base.get()));
}

// The wrapped stream's own source: its callbacks receive that stream, which libsoup ignores.
GSource* ipc_input_create_source(GPollableInputStream* stream, GCancellable* cancellable) noexcept {
  return g_pollable_input_stream_create_source(
      G_POLLABLE_INPUT_STREAM(as_input(stream)->state->base.get()), cancellable);
}

// The wrapped connection is closed with the output side, which holds it.
gboolean ipc_input_close(GInputStream*, GCancellable*, GError**) noexcept { return TRUE; }

void ipc_input_close_async(GInputStream* stream, int, GCancellable* cancellable,
                           GAsyncReadyCallback callback, gpointer data) noexcept {
  const auto task = GObjectRef<GTask>::adopt(g_task_new(stream, cancellable, callback, data));
  g_task_return_boolean(task.get(), TRUE);
}

gboolean ipc_input_close_finish(GInputStream*, GAsyncResult* result, GError** error) noexcept {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void ipc_input_finalize(GObject* object) noexcept {
  delete as_input(object)->state;
  G_OBJECT_CLASS(ipc_input_parent_class)->finalize(object);
}

void ipc_input_init(IpcInput*) {}

void ipc_input_class_init(IpcInputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ipc_input_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = ipc_input_read;
  input->close_fn = ipc_input_close;
  input->close_async = ipc_input_close_async;
  input->close_finish = ipc_input_close_finish;
}

void ipc_input_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = ipc_input_can_poll;
  iface->is_readable = ipc_input_is_readable;
  iface->create_source = ipc_input_create_source;
  iface->read_nonblocking = ipc_input_read_nonblocking;
}

// --- output ---

// The channel's own frames and where their writing stands.
struct QueuedFrame {
  std::string header;
  OutgoingFrame text;

  std::size_t size() const { return header.size() + text.size(); }
};

struct FrameQueue {
  std::deque<QueuedFrame> frames;
  std::size_t front_sent = 0;  // bytes of the front frame written already
  MessageMeter libsoup_frames{std::numeric_limits<uint64_t>::max()};  // what libsoup wrote
  AttachedSource wait;           // waits for room in the socket while frames are queued
  bool libsoup_waiting = false;  // libsoup has a frame to write once the one begun is out
  bool failed = false;
};

// What an output stream holds besides its GObject parts.
struct OutputState {
  GObjectRef<GIOStream> connection;  // the wrapped connection, closed with this stream
  GObjectRef<GOutputStream> base;
  FrameQueue queue;
};

struct IpcOutput {
  GOutputStream parent;
  OutputState* state;  // owned: freed with the stream
};
struct IpcOutputClass {
  GOutputStreamClass parent_class;
};

void ipc_output_pollable_init(GPollableOutputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(IpcOutput, ipc_output, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_OUTPUT_STREAM,
                                              ipc_output_pollable_init))

IpcOutput* as_output(gpointer stream) {
  return G_TYPE_CHECK_INSTANCE_CAST(stream, ipc_output_get_type(), IpcOutput);
}

// Drops the queued frames, the one being written too; none is queued from now on.
void drop_frames(FrameQueue& queue) {
  queue.failed = true;
  queue.frames.clear();
  queue.front_sent = 0;
  queue.wait.reset();
}

// Follows the frames libsoup wrote. Once it has begun its close frame, the channel's frames
// are dropped: a peer takes nothing after the close.
gssize libsoup_wrote(IpcOutput* self, const void* buffer, gssize written) {
  FrameQueue& queue = self->state->queue;
  if (written > 0) {
    queue.libsoup_frames.feed(static_cast<const uint8_t*>(buffer),
                              static_cast<std::size_t>(written));
    if (queue.libsoup_frames.closing()) drop_frames(queue);
  }
  return written;
}

void drain(IpcOutput* self);

gboolean on_room(GObject*, gpointer self) noexcept {
  guard_callback(kLogTarget, [self] {
    auto* output = static_cast<IpcOutput*>(self);
    output->state->queue.wait.reset();
    drain(output);
  });
  return G_SOURCE_REMOVE;
}

// Writes the queued frames while the socket takes them, at a boundary of libsoup's frames;
// when the socket is full, waits for room (libsoup's next write drains too). A frame that
// libsoup waits to write goes next after the frame in progress, so neither side starves.
void drain(IpcOutput* self) {
  FrameQueue& queue = self->state->queue;
  if (!queue.libsoup_frames.between_frames()) return;
  auto* base = G_POLLABLE_OUTPUT_STREAM(self->state->base.get());
  while (!queue.frames.empty() && !queue.failed) {
    QueuedFrame& frame = queue.frames.front();
    const std::array<std::string_view, 4> parts{
        frame.header, frame.text.head,
        frame.text.body ? std::string_view(*frame.text.body) : std::string_view(), frame.text.tail};
    std::array<GOutputVector, 4> vectors{};
    std::size_t count = 0;
    std::size_t skip = queue.front_sent;
    for (const std::string_view part : parts) {
      if (skip >= part.size()) {
        skip -= part.size();
        continue;
      }
      vectors[count++] = {part.data() + skip, part.size() - skip};
      skip = 0;
    }
    gsize written = 0;
    GError* raw_error = nullptr;
    const GPollableReturn result = g_pollable_output_stream_writev_nonblocking(
        base, vectors.data(), count, &written, nullptr, &raw_error);
    const GErrorPtr error(raw_error);
    if (result == G_POLLABLE_RETURN_FAILED) {
      // libsoup meets the same failure on its next read or write and closes.
      drop_frames(queue);
      return;
    }
    frame.text.claim.taken(written);
    queue.front_sent += written;
    if (queue.front_sent == frame.size()) {
      queue.frames.pop_front();
      queue.front_sent = 0;
      if (queue.libsoup_waiting) return;
      continue;
    }
    if (!queue.wait) {
      queue.wait.reset(g_pollable_output_stream_create_source(base, nullptr));
      g_source_set_callback(queue.wait.get(), G_SOURCE_FUNC(on_room), self, nullptr);
      g_source_attach(queue.wait.get(), g_main_context_get_thread_default());
    }
    return;
  }
}

GError* would_block_error() {
  return g_error_new_literal(G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "a frame is being written");
}

// Whether a frame of the channel is half written, so that libsoup's next frame must wait for
// its end (which it then finishes first).
bool channel_frame_in_progress(IpcOutput* self) {
  FrameQueue& queue = self->state->queue;
  if (queue.libsoup_frames.between_frames() && queue.front_sent > 0) {
    queue.libsoup_waiting = true;
    drain(self);
    if (queue.front_sent > 0) return true;
  }
  queue.libsoup_waiting = false;
  return false;
}

gssize ipc_output_write(GOutputStream* stream, const void* buffer, gsize count,
                        GCancellable* cancellable, GError** error) noexcept {
  IpcOutput* self = as_output(stream);
  return libsoup_wrote(
      self, buffer,
      g_output_stream_write(self->state->base.get(), buffer, count, cancellable, error));
}

gssize ipc_output_write_nonblocking(GPollableOutputStream* stream, const void* buffer, gsize count,
                                    GError** error) noexcept {
  IpcOutput* self = as_output(stream);
  if (channel_frame_in_progress(self)) {
    g_propagate_error(error, would_block_error());
    return -1;
  }
  const gssize written = libsoup_wrote(
      self, buffer,
      g_pollable_output_stream_write_nonblocking(G_POLLABLE_OUTPUT_STREAM(self->state->base.get()),
                                                 buffer, count, nullptr, error));
  // A frame that found no room waits for it before the queued ones; one written whole lets
  // them follow at once.
  self->state->queue.libsoup_waiting = written <= 0;
  if (written > 0) drain(self);
  return written;
}

gboolean ipc_output_flush(GOutputStream* stream, GCancellable* cancellable,
                          GError** error) noexcept {
  return g_output_stream_flush(as_output(stream)->state->base.get(), cancellable, error);
}

gboolean ipc_output_can_poll(GPollableOutputStream* stream) noexcept {
  return g_pollable_output_stream_can_poll(
      G_POLLABLE_OUTPUT_STREAM(as_output(stream)->state->base.get()));
}

gboolean ipc_output_is_writable(GPollableOutputStream* stream) noexcept {
  IpcOutput* self = as_output(stream);
  if (self->state->queue.libsoup_frames.between_frames() && self->state->queue.front_sent > 0)
    return FALSE;
  return g_pollable_output_stream_is_writable(G_POLLABLE_OUTPUT_STREAM(self->state->base.get()));
}

GSource* ipc_output_create_source(GPollableOutputStream* stream,
                                  GCancellable* cancellable) noexcept {
  return g_pollable_output_stream_create_source(
      G_POLLABLE_OUTPUT_STREAM(as_output(stream)->state->base.get()), cancellable);
}

gboolean ipc_output_close(GOutputStream* stream, GCancellable* cancellable,
                          GError** error) noexcept {
  return g_io_stream_close(as_output(stream)->state->connection.get(), cancellable, error);
}

// Closed at once on the calling thread: closing a socket does not block.
void ipc_output_close_async(GOutputStream* stream, int, GCancellable* cancellable,
                            GAsyncReadyCallback callback, gpointer data) noexcept {
  const auto task = GObjectRef<GTask>::adopt(g_task_new(stream, cancellable, callback, data));
  GError* error = nullptr;
  if (ipc_output_close(G_OUTPUT_STREAM(stream), cancellable, &error)) {
    g_task_return_boolean(task.get(), TRUE);
  } else {
    g_task_return_error(task.get(), error);  // the task takes the error
  }
}

gboolean ipc_output_close_finish(GOutputStream*, GAsyncResult* result, GError** error) noexcept {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void ipc_output_finalize(GObject* object) noexcept {
  IpcOutput* self = as_output(object);
  delete self->state;
  G_OBJECT_CLASS(ipc_output_parent_class)->finalize(object);
}

void ipc_output_init(IpcOutput*) {}

void ipc_output_class_init(IpcOutputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ipc_output_finalize;
  GOutputStreamClass* output = G_OUTPUT_STREAM_CLASS(klass);
  output->write_fn = ipc_output_write;
  output->flush = ipc_output_flush;
  output->close_fn = ipc_output_close;
  output->close_async = ipc_output_close_async;
  output->close_finish = ipc_output_close_finish;
}

void ipc_output_pollable_init(GPollableOutputStreamInterface* iface) {
  iface->can_poll = ipc_output_can_poll;
  iface->is_writable = ipc_output_is_writable;
  iface->create_source = ipc_output_create_source;
  iface->write_nonblocking = ipc_output_write_nonblocking;
}

}  // namespace

namespace {

// The length's size follows frame_header_size: in the second byte below 126, else 126 or 127
// there and the length in the next 2 or 8 bytes, most significant first.
std::string text_frame_header(uint64_t payload_size) {
  const std::size_t size = frame_header_size(payload_size);
  std::string header(1, static_cast<char>(0x81));  // FIN, text
  header += static_cast<char>(size == 2 ? payload_size : size == 4 ? 126 : 127);
  for (std::size_t i = size - 2; i > 0; --i) {
    header += static_cast<char>((payload_size >> (8 * (i - 1))) & 0xFF);
  }
  return header;
}

}  // namespace

void ipc_stream_send(GIOStream* stream, OutgoingFrame frame) {
  IpcOutput* self = as_output(g_io_stream_get_output_stream(stream));
  if (self->state->queue.failed) return;
  std::string header = text_frame_header(frame.size());
  frame.claim.grow(header.size());
  self->state->queue.frames.push_back({std::move(header), std::move(frame)});
  drain(self);
}

void ipc_stream_drop(GIOStream* stream) {
  drop_frames(as_output(g_io_stream_get_output_stream(stream))->state->queue);
}

GObjectRef<GIOStream> ipc_stream_new(GIOStream* base, uint64_t max_message_bytes) {
  const auto input =
      GObjectRef<IpcInput>::adopt(as_input(g_object_new(ipc_input_get_type(), nullptr)));
  input.get()->state =
      new InputState{GObjectRef<GInputStream>::retain(g_io_stream_get_input_stream(base)),
                     MessageMeter(max_message_bytes), 0};

  const auto output =
      GObjectRef<IpcOutput>::adopt(as_output(g_object_new(ipc_output_get_type(), nullptr)));
  output.get()->state =
      new OutputState{GObjectRef<GIOStream>::retain(base),
                      GObjectRef<GOutputStream>::retain(g_io_stream_get_output_stream(base)),
                      {}};

  return GObjectRef<GIOStream>::adopt(
      g_simple_io_stream_new(G_INPUT_STREAM(input.get()), G_OUTPUT_STREAM(output.get())));
}

}  // namespace karvelo::shell
