// The accepting threads; see connection_acceptor.h.
#include "shell/headless/connection_acceptor.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "app/logger.h"
#include "shell/headless/admission_policy.h"
#include "shell/headless/socket_reset.h"
#include "shell/ipc/callback_guard.h"

namespace karvelo::shell {
namespace {

constexpr std::string_view kLogTarget = "karvelo::headless";
// The threads that accept.
constexpr int kAcceptingThreads = 2;
// How many accepted connections wait at most for the main loop to take them.
constexpr std::size_t kHandedMost = 512;
// After a failed accept (most often: no descriptor left), accepting resumes after this pause.
constexpr int kAcceptPauseMs = 100;

void raise_signal(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

void lower_signal(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof count);
}

app::Descriptor make_signal() { return app::Descriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); }

}  // namespace

bool from_page_address(const sockaddr_in& address) {
  return address.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

ConnectionAcceptor::ConnectionAcceptor(int listener, PageSecrets secrets, Take take)
    : listener_(listener),
      secrets_(std::move(secrets)),
      take_(std::move(take)),
      stop_signal_(make_signal()),
      handed_signal_(make_signal()) {
  handed_source_.reset(g_unix_fd_source_new(handed_signal_.get(), G_IO_IN));
  g_source_set_callback(handed_source_.get(), G_SOURCE_FUNC(&ConnectionAcceptor::on_handed), this,
                        nullptr);
  g_source_attach(handed_source_.get(), g_main_context_get_thread_default());
  for (int i = 0; i < kAcceptingThreads; ++i)
    threads_.emplace_back([this] { accept_until_stopped(); });
}

ConnectionAcceptor::~ConnectionAcceptor() { stop(); }

void ConnectionAcceptor::publish_caps(bool full_for_strangers, bool full) {
  strangers_full_.store(full_for_strangers, std::memory_order_relaxed);
  full_.store(full, std::memory_order_relaxed);
}

void ConnectionAcceptor::stop() {
  if (threads_.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_.store(true);
  }
  raise_signal(stop_signal_.get());
  room_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  handed_source_.reset();
  handed_.clear();
}

void ConnectionAcceptor::accept_until_stopped() {
  RequestHeadPeek peek;  // a buffer of its own for each thread
  int pause_ms = -1;
  while (wait_for_connection(pause_ms)) pause_ms = accept_queued(peek) ? kAcceptPauseMs : -1;
}

bool ConnectionAcceptor::wait_for_connection(int pause_ms) {
  pollfd watched[] = {{listener_, POLLIN, 0}, {stop_signal_.get(), POLLIN, 0}};
  while (!stopping_.load()) {
    const int ready = ::poll(watched, 2, pause_ms);
    if (ready >= 0 || errno != EINTR) return !stopping_.load();
  }
  return false;
}

bool ConnectionAcceptor::accept_queued(RequestHeadPeek& peek) {
  while (!stopping_.load()) {
    AcceptedConnection accepted;
    socklen_t size = sizeof accepted.address;
    accepted.fd =
        app::Descriptor(::accept4(listener_, reinterpret_cast<sockaddr*>(&accepted.address), &size,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (accepted.fd.get() >= 0) {
      if (accepted.address.sin_family != AF_INET) continue;
      try {
        sort(std::move(accepted), peek);
      } catch (const std::exception& error) {
        app::log(app::LogLevel::kError, kLogTarget,
                 std::string("dropped a connection: ") + error.what());
      }
      continue;
    }
    const int cause = errno;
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

void ConnectionAcceptor::sort(AcceptedConnection accepted, RequestHeadPeek& peek) {
  const HeadSoFar head = peek.look(accepted.fd.get(), secrets_, accepted.scan);
  const bool page_address = from_page_address(accepted.address);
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
      hand_on(std::move(accepted));
      return;
  }
}

void ConnectionAcceptor::hand_on(AcceptedConnection accepted) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return handed_.size() < kHandedMost || stopping_.load(); });
  if (stopping_.load()) return;
  handed_.push_back(std::move(accepted));
  if (handed_.size() == 1) raise_signal(handed_signal_.get());
}

gboolean ConnectionAcceptor::on_handed(gint, GIOCondition, gpointer data) noexcept {
  guard_callback(kLogTarget, [data] { static_cast<ConnectionAcceptor*>(data)->take_handed(); });
  return G_SOURCE_CONTINUE;
}

void ConnectionAcceptor::take_handed() {
  std::vector<AcceptedConnection> taken;
  {
    const std::lock_guard lock(mutex_);
    lower_signal(handed_signal_.get());
    taken.swap(handed_);
  }
  room_.notify_all();
  for (AcceptedConnection& accepted : taken) take_(std::move(accepted));
}

}  // namespace karvelo::shell
