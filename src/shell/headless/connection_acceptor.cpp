// The accepting threads; see connection_acceptor.h.
#include "shell/headless/connection_acceptor.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "app/descriptor_limit.h"
#include "app/logger.h"
#include "shell/headless/admission_policy.h"
#include "shell/headless/socket_reset.h"
#include "shell/ipc/callback_guard.h"

namespace karvelo::shell {
namespace {

// Two threads run the same loop: poll, look again at held connections that woke, release those
// whose time is up, then drain the listening socket. Each connection passes through `sort`, which
// closes it, parks it in the epoll set or queues it for the main loop. An eventfd wakes the main
// loop, which swaps the whole queue out and calls `take_` on each entry. `silent_mutex_` guards
// the parked connections and `mutex_` the queue, and the two are not held together. `stop` has to
// join the threads before it clears what they share.
constexpr std::string_view kLogTarget = "karvelo::headless";
// The threads that accept.
constexpr int kAcceptingThreads = 2;
// How many accepted connections wait at most for the main loop to take them.
constexpr std::size_t kHandedMost = 512;
// After a failed accept (most often: no descriptor left), accepting resumes after this pause.
constexpr int kAcceptPauseMs = 100;
// The most connections held at once, and the share of the descriptor limit they may take.
constexpr std::size_t kSilentMost = 4096;
constexpr uint64_t kSilentShareOfDescriptors = 4;
// Events taken from the set of held connections at once.
constexpr int kEventsPerWait = 64;

void raise_signal(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

// One read sets the counter back to zero however often it was raised. The eventfd is non-blocking,
// so reading one that was not raised returns at once.
void lower_signal(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof count);
}

app::Descriptor make_signal() { return app::Descriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); }

// A limit of 1024 descriptors gives 256 held connections, and 65536 gives 16384, cut to 4096. A
// limit of 2 would divide to 0, so the lower bound keeps it at 1. A limit of 0 falls back to 4096.
std::size_t silent_most() {
  const uint64_t descriptors = app::descriptor_limit();
  if (descriptors == 0) return kSilentMost;
  return static_cast<std::size_t>(
      std::clamp<uint64_t>(descriptors / kSilentShareOfDescriptors, 1, kSilentMost));
}

}  // namespace

bool from_page_address(const sockaddr_in& address) {
  return address.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

ConnectionAcceptor::ConnectionAcceptor(int listener, PageSecrets secrets,
                                       std::chrono::milliseconds silent_hold, Take take)
    : listener_(listener),
      secrets_(std::move(secrets)),
      silent_hold_(silent_hold),
      take_(std::move(take)),
      stop_signal_(make_signal()),
      handed_signal_(make_signal()),
      silent_most_(silent_most()),
      silent_set_(::epoll_create1(EPOLL_CLOEXEC)) {
  handed_source_.reset(g_unix_fd_source_new(handed_signal_.get(), G_IO_IN));
  g_source_set_callback(handed_source_.get(), G_SOURCE_FUNC(&ConnectionAcceptor::on_handed), this,
                        nullptr);
  g_source_attach(handed_source_.get(), g_main_context_get_thread_default());
  // Started last, since a thread may use every member, and raise `handed_signal_`, as soon as it
  // runs.
  for (int i = 0; i < kAcceptingThreads; ++i)
    threads_.emplace_back([this] { accept_until_stopped(); });
}

ConnectionAcceptor::~ConnectionAcceptor() { stop(); }

// Relaxed order is enough because no other data is published through these flags. A thread may
// briefly see one new value beside an old one.
void ConnectionAcceptor::publish_caps(bool full_for_strangers, bool full) {
  strangers_full_.store(full_for_strangers, std::memory_order_relaxed);
  full_.store(full, std::memory_order_relaxed);
}

// The locks are taken one after the other, so this is a snapshot: a connection on its way from
// `silent_` to `handed_` may be counted twice or not at all.
std::size_t ConnectionAcceptor::holding() {
  std::size_t held = 0;
  {
    const std::lock_guard lock(silent_mutex_);
    held += silent_.size();
  }
  const std::lock_guard lock(mutex_);
  return held + handed_.size();
}

void ConnectionAcceptor::stop() {
  // Makes a second call do nothing, as when the destructor follows an explicit stop.
  if (threads_.empty()) return;
  {
    // Set under `mutex_` so that a thread in `hand_on` cannot test the flag, miss the notification
    // below and then sleep for good.
    const std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  // Never lowered again, so it stays readable until both threads have seen it.
  raise_signal(stop_signal_.get());
  room_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  handed_source_.reset();
  handed_.clear();
  silent_.clear();
  silent_order_.clear();
}

void ConnectionAcceptor::accept_until_stopped() {
  RequestHeadPeek peek;  // a buffer of its own for each thread
  bool paused = false;
  for (;;) {
    const Ready ready = wait(paused);
    if (ready.stopped) return;
    try {
      // Comes before `release_expired`, so that a connection whose bytes arrived just before its
      // deadline is judged by them and not handed on as silent.
      if (ready.silent) look_at_silent(peek);
      release_expired();
      // A pause ends at the wait's end.
      paused = ready.listener && accept_queued(peek);
    } catch (const std::exception& error) {
      // What failed is lost (a connection closes); accepting goes on.
      app::log(app::LogLevel::kError, kLogTarget, std::string("accepting: ") + error.what());
    }
  }
}

ConnectionAcceptor::Ready ConnectionAcceptor::wait(bool paused) {
  int timeout_ms = paused ? kAcceptPauseMs : -1;
  {
    const std::lock_guard lock(silent_mutex_);
    if (!silent_order_.empty()) {
      const auto [fd, serial] = silent_order_.front();
      const auto found = silent_.find(fd);
      // A front entry whose connection has already left gives 0, so that `release_expired` removes
      // it at once. Rounding up turns 0.4 ms left into 1, not 0, which would have poll return at
      // once, over and over, until the deadline.
      const auto left =
          found == silent_.end() || found->second.serial != serial
              ? std::chrono::milliseconds(0)
              : std::chrono::ceil<std::chrono::milliseconds>(found->second.until - Clock::now());
      const int left_ms = static_cast<int>(std::max<int64_t>(left.count(), 0));
      // While paused, 250 ms left gives a wait of 100 and 30 ms left gives 30. Without a pause, -1
      // (no limit) is replaced by the time left.
      timeout_ms = timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
    }
  }
  // While paused the listening socket is not watched: its pending connection would wake at once.
  pollfd watched[] = {{stop_signal_.get(), POLLIN, 0},
                      {silent_set_.get(), POLLIN, 0},
                      {paused ? -1 : listener_, POLLIN, 0}};
  Ready ready;
  while (!stopping_.load()) {
    if (::poll(watched, 3, timeout_ms) < 0 && errno == EINTR) continue;
    ready.silent = (watched[1].revents & POLLIN) != 0;
    ready.listener = (watched[2].revents & POLLIN) != 0;
    return ready;
  }
  ready.stopped = true;
  return ready;
}

bool ConnectionAcceptor::accept_queued(RequestHeadPeek& peek) {
  while (!stopping_.load()) {
    AcceptedConnection accepted;
    socklen_t size = sizeof accepted.address;
    accepted.fd =
        app::Descriptor(::accept4(listener_, reinterpret_cast<sockaddr*>(&accepted.address), &size,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (accepted.fd.get() >= 0) {
      // A peer of another address family is closed as `accepted` goes out of scope.
      if (accepted.address.sin_family == AF_INET) sort(std::move(accepted), peek, std::nullopt);
      continue;
    }
    const int cause = errno;
    // The queue is empty. This is also the normal result when both threads woke for one connection
    // and the other took it.
    if (cause == EAGAIN || cause == EWOULDBLOCK) return false;
    if (cause == EINTR || cause == ECONNABORTED) continue;
    // Out of descriptors (or another passing failure): a pause instead of spinning on the
    // pending connection.
    app::log(app::LogLevel::kWarn, kLogTarget,
             std::string("accept failed, pausing: ") + g_strerror(cause));
    return true;
  }
  return false;
}

void ConnectionAcceptor::look_at_silent(RequestHeadPeek& peek) {
  epoll_event events[kEventsPerWait];
  // A timeout of 0, because both threads can wake for one event that only one of them receives;
  // the other must not block here.
  const int ready = ::epoll_wait(silent_set_.get(), events, kEventsPerWait, 0);
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    AcceptedConnection accepted;
    Clock::time_point until;
    {
      const std::lock_guard lock(silent_mutex_);
      const auto found = silent_.find(fd);
      // The other thread may have released this one, or pushed it out for a newer one, since the
      // event was fetched.
      if (found == silent_.end()) continue;
      until = found->second.until;
      accepted = std::move(found->second.accepted);
      // Its entry in `silent_order_` stays behind and is skipped later, when the descriptor is not
      // found or its serial differs.
      silent_.erase(found);
    }
    ::epoll_ctl(silent_set_.get(), EPOLL_CTL_DEL, fd, nullptr);
    sort(std::move(accepted), peek, until);
  }
}

void ConnectionAcceptor::release_expired() {
  for (;;) {
    AcceptedConnection expired;
    {
      const std::lock_guard lock(silent_mutex_);
      if (silent_order_.empty()) return;
      const auto [fd, serial] = silent_order_.front();
      const auto found = silent_.find(fd);
      if (found != silent_.end() && found->second.serial == serial) {
        // Every hold lasts equally long and the front is the oldest, so the search can end at the
        // first one not yet due.
        if (found->second.until > Clock::now()) return;
        expired = std::move(found->second.accepted);
        silent_.erase(found);
      }
      silent_order_.pop_front();
    }
    if (expired.fd.get() < 0) continue;  // gone on already
    ::epoll_ctl(silent_set_.get(), EPOLL_CTL_DEL, expired.fd.get(), nullptr);
    hand_on(std::move(expired));
  }
}

void ConnectionAcceptor::sort(AcceptedConnection accepted, RequestHeadPeek& peek,
                              std::optional<Clock::time_point> until) {
  const HeadSoFar head = peek.look(accepted.fd.get(), secrets_, accepted.scan);
  const bool page_address = from_page_address(accepted.address);
  // The trial places are given as not full because only the main loop counts them. With bounds of
  // 1024 in total and 128 kept for the page's address, `strangers_full_` is set from 896 places on
  // and `full_` from 1024.
  const Occupancy occupancy{
      (page_address ? full_ : strangers_full_).load(std::memory_order_relaxed), false,
      page_address};
  switch (admit(head, occupancy)) {
    case Admission::kRefuse:
      send_refusal(accepted.fd.get());
      [[fallthrough]];
    case Admission::kDrop:
      reset_on_close(accepted.fd.get());
      return;  // closed as `accepted` goes
    case Admission::kPlace:
    case Admission::kTrial:
    case Admission::kRoomForHead:
      if (page_address && head.extent == HeadExtent::kNothing) {
        const auto now = Clock::now();
        // Set only at the first look, so a connection that wakes and still shows nothing keeps its
        // first deadline. With a hold of zero the next test fails and it is handed on at once.
        if (!until) until = now + silent_hold_;
        if (*until > now) {
          hold(std::move(accepted), *until);
          return;
        }
      }
      hand_on(std::move(accepted));
      return;
  }
}

void ConnectionAcceptor::hold(AcceptedConnection accepted, Clock::time_point until) {
  // Read before `accepted` is moved from below.
  const int fd = accepted.fd.get();
  AcceptedConnection oldest;
  {
    const std::lock_guard lock(silent_mutex_);
    // Full: the oldest held goes on as it stands.
    while (silent_.size() >= silent_most_ && oldest.fd.get() < 0 && !silent_order_.empty()) {
      const auto [old_fd, serial] = silent_order_.front();
      silent_order_.pop_front();
      const auto found = silent_.find(old_fd);
      if (found == silent_.end() || found->second.serial != serial) continue;
      oldest = std::move(found->second.accepted);
      silent_.erase(found);
    }
    // The kernel reuses descriptor numbers, so the serial is what tells an old entry in
    // `silent_order_` from a new connection with the same number.
    const uint64_t serial = ++silent_serial_;
    silent_.insert_or_assign(fd, Silent{std::move(accepted), serial, until});
    silent_order_.emplace_back(fd, serial);
    // Woken once, by its first bytes or its peer's close, whichever thread waits.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.fd = fd;
    // Added with the lock still held, after the entry is stored, so a thread that gets the event
    // finds the connection. Bytes that came since the last look are reported at once.
    if (::epoll_ctl(silent_set_.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
      // Not watched: judged as it stands once its time is up.
      app::log(app::LogLevel::kWarn, kLogTarget,
               std::string("cannot watch a connection: ") + g_strerror(errno));
    }
  }
  if (oldest.fd.get() >= 0) {
    ::epoll_ctl(silent_set_.get(), EPOLL_CTL_DEL, oldest.fd.get(), nullptr);
    // Done without `silent_mutex_`: `hand_on` may wait for the main loop to make room, and the
    // main loop takes that mutex in `holding`.
    hand_on(std::move(oldest));
  }
}

void ConnectionAcceptor::hand_on(AcceptedConnection accepted) {
  std::unique_lock lock(mutex_);
  // Blocks the accepting thread while 512 wait, which leaves further connections in the kernel's
  // queue.
  room_.wait(lock, [this] { return handed_.size() < kHandedMost || stopping_.load(); });
  if (stopping_.load()) return;
  handed_.push_back(std::move(accepted));
  // Only the step from empty to one raises the signal; later arrivals join a batch already
  // announced.
  if (handed_.size() == 1) raise_signal(handed_signal_.get());
}

// Returning `G_SOURCE_CONTINUE` keeps the source attached for later batches.
gboolean ConnectionAcceptor::on_handed(gint, GIOCondition, gpointer data) noexcept {
  guard_callback(kLogTarget, [data] { static_cast<ConnectionAcceptor*>(data)->take_handed(); });
  return G_SOURCE_CONTINUE;
}

void ConnectionAcceptor::take_handed() {
  std::vector<AcceptedConnection> taken;
  {
    const std::lock_guard lock(mutex_);
    // Lowered under the same lock as the swap, so a connection queued afterwards finds the queue
    // empty and raises the signal again.
    lower_signal(handed_signal_.get());
    taken.swap(handed_);
  }
  room_.notify_all();
  // Called without the lock, so the accepting threads can refill the queue while the main loop
  // works through this batch in order.
  for (AcceptedConnection& accepted : taken) take_(std::move(accepted));
}

}  // namespace karvelo::shell
