// The loopback test server; see http_test_server.h.
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace karvelo::testing {
namespace {

// Serves scripted HTTP answers on the loopback address, plain or over TLS, one request per
// connection. The constructor binds the socket and starts accept_loop, which gives each connection
// a thread running serve; that reads and records the request, asks the script for an answer,
// writes its steps and closes. mutex_ guards the script, the recorded requests, the open
// descriptors, the connection threads and the stop flag. The destructor must set the flag and wake
// blocked threads before it joins them.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One connection's byte channel, plain or TLS.
class Channel {
 public:
  // Takes ownership of ssl but not of fd, which serve closes after the channel is gone, so the TLS
  // closing message still has a socket to go out on.
  Channel(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Channel() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  long read(char* buffer, std::size_t size) {
    if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(size));
    return ::recv(fd_, buffer, size, 0);
  }
  bool write(const char* data, std::size_t size) {
    while (size > 0) {
      // Either call may take only part of the data, hence the loop. The 1 MiB cap keeps the size
      // within SSL_write's int.
      const long n =
          ssl_ ? SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)))
               : ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

// Reads one request (head and Content-Length body); answers false when the peer left first.
bool read_request(Channel& channel, RecordedRequest& request) {
  std::string data;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  std::size_t wanted = 0;
  for (;;) {
    if (head_end == std::string::npos) {
      // Searches all data so far, so a blank line split between two reads is still found.
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        request.raw = data;  // provisional, for header()
        const auto length = request.header("content-length");
        // With the blank line at offset 60 and a Content-Length of 5, wanted is 60 + 4 + 5 = 69.
        // Without that header the request ends with its head.
        wanted = head_end + 4 + (length ? std::stoull(*length) : 0);
      }
    }
    if (head_end != std::string::npos && data.size() >= wanted) break;
    const long n = channel.read(buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  request.raw = data.substr(0, wanted);
  request.body = data.substr(head_end + 4, wanted - head_end - 4);
  const auto space = data.find(' ');
  const auto second = data.find(' ', space + 1);
  request.method = data.substr(0, space);
  // For "POST /a HTTP/1.1" the spaces are at 4 and 7, so the target is the 2 characters from 5.
  request.target = data.substr(space + 1, second - space - 1);
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string wanted = lower(name) + ":";
  std::size_t line = raw.find("\r\n");
  const std::size_t end = raw.find("\r\n\r\n");
  // Starting at the first line break skips the request line. After the last header, line equals
  // end and the search stops.
  while (line != std::string::npos && line < end) {
    const std::size_t start = line + 2;
    line = raw.find("\r\n", start);
    const std::string text = raw.substr(start, line - start);
    if (lower(text).starts_with(wanted)) {
      std::string value = text.substr(wanted.size());
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  }
  return std::nullopt;
}

std::string answer_head(int status, const std::vector<std::string>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  for (const auto& line : headers) head += line + "\r\n";
  return head + "\r\n";
}

ScriptedAnswer whole_answer(int status, std::string body, std::vector<std::string> headers) {
  headers.push_back("Content-Length: " + std::to_string(body.size()));
  headers.push_back("Connection: close");
  return {{{std::chrono::milliseconds(0), answer_head(status, headers) + body, 0}}};
}

TlsIdentity TlsIdentity::make(const std::filesystem::path& folder,
                              const std::vector<std::string>& names) {
  TlsIdentity identity{folder / "test-ca.pem", folder / "test-key.pem"};
  std::filesystem::create_directories(folder);
  std::string alternative_names = "IP:127.0.0.1";
  for (const std::string& name : names) alternative_names += ",DNS:" + name;
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=" +
      alternative_names +
      " "
      "-addext basicConstraints=critical,CA:TRUE -keyout '" +
      identity.key.string() + "' -out '" + identity.certificate.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return identity;
}

HttpTestServer::HttpTestServer(Script script, const TlsIdentity* tls, uint16_t port)
    : script_(std::move(script)) {
  // SSL_write has no counterpart to MSG_NOSIGNAL, so a peer that leaves early would otherwise end
  // the process. This setting is process-wide.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    tls_ = SSL_CTX_new(TLS_server_method());
    const bool loaded =
        SSL_CTX_use_certificate_file(tls_, tls->certificate.c_str(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_use_PrivateKey_file(tls_, tls->key.c_str(), SSL_FILETYPE_PEM) == 1;
    EXPECT_TRUE(loaded) << "the test server's certificate did not load";
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t size = sizeof address;
  const int reuse = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    // A requested port that cannot be bound is no test failure here; the server just stays without
    // an acceptor thread.
    if (port == 0) ADD_FAILURE() << "the test server could not listen";
    return;
  }
  if (::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(wake_fds_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "the test server could not listen";
    return;
  }
  // With port 0 the system picks the port, and getsockname has just read it back.
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Unblocks reads and writes in serve but leaves closing to it.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  if (wake_fds_[1] >= 0) {
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_fds_[1], &wake, 1);
  }
  // Joined first, so that no connection thread can be added after the list is taken.
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined without the lock because serve needs it to finish.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
  for (int fd : {listen_fd_, wake_fds_[0], wake_fds_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (tls_) SSL_CTX_free(tls_);
}

std::string HttpTestServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpTestServer::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

bool HttpTestServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // True when the delay has passed, false as soon as the server is stopping.
  return !stopped_.wait_for(lock, delay, [this] { return stopping_; });
}

void HttpTestServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // The destructor has already gone through open_fds_, so a connection accepted this late is
    // closed here.
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpTestServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      // A failed handshake leaves no channel and records no request; the socket is still closed
      // below.
      ssl = nullptr;
    }
  }
  if (!tls_ || ssl) {
    Channel channel(fd, ssl);
    RecordedRequest request;
    if (read_request(channel, request)) {
      Script script;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // The script is copied so that it runs without the lock and may itself call requests() or
        // set_script().
        script = script_;
      }
      // Whole cycles of each stream, so that every write continues where the last one ended.
      static const std::string kFiller = [] {
        std::string filler(251 * 4096, '\0');
        for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = filler_byte(i);
        return filler;
      }();
      static const std::string kTextFiller = [] {
        std::string filler(26 * 40960, '\0');
        for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = text_filler_byte(i);
        return filler;
      }();
      const ScriptedAnswer answer = script(request);
      bool open = true;
      for (const AnswerStep& step : answer.steps) {
        if (!open || (step.delay.count() > 0 && !pause(step.delay))) break;
        open = channel.write(step.bytes.data(), step.bytes.size());
        const std::string& filler = step.text_filler ? kTextFiller : kFiller;
        for (std::uint64_t left = step.filler; open && left > 0;) {
          // A filler of 2000000 bytes goes out as 1028096 and then 971904.
          const std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(left, filler.size()));
          open = channel.write(filler.data(), n);
          left -= n;
        }
      }
    }
  }
  std::lock_guard lock(mutex_);
  // Removed before closing, under the lock, since the system may reuse the number and the
  // destructor would then shut down another socket.
  std::erase(open_fds_, fd);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace karvelo::testing
