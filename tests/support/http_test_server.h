// A loopback HTTP/1.1 server for tests and benchmarks, plain or TLS: it records each raw
// request and answers it with a scripted sequence of byte pieces, each after an optional
// delay, then closes the connection (so a script can also break off mid-body or stall). One
// thread accepts, one thread serves each connection; the destructor wakes every delay, closes
// every connection and joins them all. requests() and set_script() are safe from any thread.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace karvelo::testing {

struct RecordedRequest {
  std::string raw;  // the head and the body, byte for byte
  std::string method;
  std::string target;
  std::string body;
  // The first value of the header `name` (letter case aside), if it was sent.
  std::optional<std::string> header(std::string_view name) const;
};

// One piece of an answer: `delay`, then `bytes`, then `filler` bytes of filler_byte() (of
// text_filler_byte() when `text_filler`, for bodies that must be text).
struct AnswerStep {
  std::chrono::milliseconds delay{0};
  std::string bytes;
  std::uint64_t filler = 0;
  bool text_filler = false;
};

// The steps of one answer; the connection closes after the last one.
struct ScriptedAnswer {
  std::vector<AnswerStep> steps;
};

// The byte at `offset` of the filler stream (offset % 251).
inline char filler_byte(std::uint64_t offset) { return static_cast<char>(offset % 251); }
// The byte at `offset` of the text filler stream ('a' + offset % 26).
inline char text_filler_byte(std::uint64_t offset) { return static_cast<char>('a' + offset % 26); }

// A head with the status line "HTTP/1.1 <status> <reason>" and the given header lines
// ("Name: value"), ended by the blank line.
std::string answer_head(int status, const std::vector<std::string>& headers = {});

// A whole answer: the head with Content-Length and Connection: close, then `body`.
ScriptedAnswer whole_answer(int status, std::string body, std::vector<std::string> headers = {});

// A self-signed certificate for 127.0.0.1 (and the host names given) and its key, made by the
// openssl command; the certificate also serves as the test CA file of the client.
struct TlsIdentity {
  std::filesystem::path certificate;
  std::filesystem::path key;
  // Writes both into `folder`; fails the test when openssl fails. `names` are plain host names
  // ("huggingface.co"), which a test pins to the server (HttpTestSeams::resolve).
  static TlsIdentity make(const std::filesystem::path& folder,
                          const std::vector<std::string>& names = {});
};

class HttpTestServer {
 public:
  using Script = std::function<ScriptedAnswer(const RecordedRequest&)>;

  // Listens on an ephemeral port, or on `port` when one is given; a given port that can't be
  // bound leaves the server not listening() (the test decides what that means).
  explicit HttpTestServer(Script script, const TlsIdentity* tls = nullptr, uint16_t port = 0);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool listening() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https).
  std::string base_url() const;
  std::vector<RecordedRequest> requests() const;
  void set_script(Script script);

 private:
  void accept_loop();
  void serve(int fd);
  // Waits `delay` unless the server stops; answers false when it stops.
  bool pause(std::chrono::milliseconds delay);

  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  uint16_t port_ = 0;
  SSL_CTX* tls_ = nullptr;
  std::thread acceptor_;
  mutable std::mutex mutex_;  // guards script_, requests_, connections_, open_fds_, stopping_
  std::condition_variable stopped_;
  Script script_;
  std::vector<RecordedRequest> requests_;
  std::list<std::thread> connections_;
  std::vector<int> open_fds_;
  bool stopping_ = false;
};

}  // namespace karvelo::testing
