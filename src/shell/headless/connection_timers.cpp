// The connections' timers; see connection_timers.h.
#include "shell/headless/connection_timers.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

namespace karvelo::shell {
namespace {

// The least send buffer asked for a stranger's socket, whatever the bounds.
constexpr uint64_t kLeastSendBuffer = 4096;
// The send buffer asked for a socket that shows the page (the kernel bounds it by
// net.core.wmem_max): many segments in flight.
constexpr int kPageSendBuffer = 4 << 20;

}  // namespace

AttachedSource main_loop_timeout(guint ms, GSourceFunc callback, gpointer data) {
  AttachedSource source(g_timeout_source_new(ms));
  g_source_set_callback(source.get(), callback, data, nullptr);
  g_source_attach(source.get(), g_main_context_get_thread_default());
  return source;
}

int unsent_in_kernel(int fd) {
  int unsent = 0;
  return ioctl(fd, SIOCOUTQ, &unsent) == 0 ? unsent : -1;
}

void ConnectionTimers::share_stranger_buffers(std::size_t places) {
  // The kernel doubles what it is asked for, to cover its own bookkeeping.
  stranger_send_buffer_ = static_cast<int>(std::max<uint64_t>(
      kLeastSendBuffer, bounds_.kernel_send_in_all / std::max<std::size_t>(places, 1) / 2));
}

ConnectionTimes ConnectionTimers::taken(Clock::time_point now, bool silent) const {
  ConnectionTimes times;
  times.deadline = now + (silent ? bounds_.first_request_grace : bounds_.request_timeout);
  times.window_start = now;
  return times;
}

void ConnectionTimers::first_bytes(ConnectionTimes& times, Clock::time_point accepted) const {
  if (times.deadline) times.deadline = accepted + bounds_.request_timeout;
}

void ConnectionTimers::request_started(int fd, ConnectionTimes& times) const {
  if (unsent_in_kernel(fd) > 0) {
    times.deadline.reset();
    times.drain_first = true;
    return;
  }
  times.deadline = Clock::now() + bounds_.request_timeout;
}

void ConnectionTimers::stop_waiting(ConnectionTimes& times) {
  times.deadline.reset();
  times.drain_first = false;
}

void ConnectionTimers::size_send_buffer(int fd, ConnectionTimes& times, bool page) const {
  // Set before the first answer: a stranger's is capped; the page's holds a large reply's
  // many segments at once, so that each wake of the main loop hands the kernel megabytes, not
  // the 16 KiB the kernel's own sizing starts from. A stranger's is raised should it show the
  // page later.
  if (times.send_buffer && (*times.send_buffer == page || !page)) return;
  const int size = page ? kPageSendBuffer : stranger_send_buffer_;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  times.send_buffer = page;
}

Lapse ConnectionTimers::check(int fd, ConnectionTimes& times, Clock::time_point now,
                              bool check_writes) const {
  if (times.drain_first && unsent_in_kernel(fd) <= 0) {
    times.drain_first = false;
    times.deadline = now + bounds_.request_timeout;
  }
  if (times.deadline && *times.deadline <= now) return Lapse::kRequestTimeout;
  if (check_writes && write_too_slow(fd, times, now)) return Lapse::kTooSlow;
  return Lapse::kNone;
}

bool ConnectionTimers::write_too_slow(int fd, ConnectionTimes& times, Clock::time_point now) const {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return false;
  const bool restart = unsent_in_kernel(fd) <= 0;
  if (!restart && now - times.window_start < bounds_.write_timeout) return false;
  const uint64_t taken = info.tcpi_bytes_acked - times.window_acked;
  const auto window =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - times.window_start);
  times.window_start = now;
  times.window_acked = info.tcpi_bytes_acked;
  return !restart && taken * 1000 < bounds_.min_send_rate * static_cast<uint64_t>(window.count());
}

void ConnectionTimers::arm(GSourceFunc sweep, gpointer self) {
  if (!sweep_) sweep_ = main_loop_timeout(kSweepMs, sweep, self);
}

}  // namespace karvelo::shell
