// The page's own replies against a raw loopback TCP copy of the same number of bytes, in the
// same run, through the real process and its headless front end:
// - a `get_chat` of a stored chat of 32 MiB: from the invoke frame sent on the page's
//   WebSocket to the last byte of its reply frame;
// - the largest page file (/pyodide/pyodide.asm.wasm) asked for under the page's token's path,
//   as the page asks for it: from the request to the last byte of the answer;
// - the raw copy: one thread writes the same number of bytes to a loopback TCP connection in
//   1 MiB writes, another reads them in 64 KiB reads; from the first write to the last read.
//   Its bytes lie in a buffer of their own, written just before by another thread, as a
//   reply's are (made on a pool worker, sent from the main thread): the copy the reply is
//   measured against. Beside it, the same copy of one 1 MiB buffer sent over
//   and over, whose pages the processor keeps at hand: what loopback TCP reaches at best.
//   (On a virtual machine where the kernel's first read of each page a process has written
//   costs more than the copy itself, the two differ several times over: there, 8.6 MiB sent
//   from a fresh buffer took 14-17 ms, and 2 ms when sent again.)
// Five runs each; prints the medians: the whole time, the time to the first byte (the reply or
// the file being made: the chat read and written as JSON, the file decompressed), and the
// transfer from the first byte to the last, against the raw copy.
//
// The executable to run may be given as the one argument (default: the one this build made).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "stored_chat.h"
#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/ws_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using karvelo::testing::KarveloProcess;
using karvelo::testing::RawSocket;
using namespace std::chrono_literals;

constexpr std::size_t kChatBytes = 32u << 20;
constexpr const char* kLargestFile = "/pyodide/pyodide.asm.wasm";
constexpr int kRuns = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One timed answer: its size, the time to its first byte and in all, in ms.
struct Timed {
  std::size_t bytes = 0;
  double first_ms = 0;
  double all_ms = 0;
};

// The most of an answer's first bytes kept to find its size in.
constexpr std::size_t kHeadBytes = 4096;

// Reads from `socket` until the answer is whole, the peer closes or 60 s pass, the way the raw
// copy reads: 64 KiB reads into one buffer, waiting only when nothing has come.
// `whole_size(first bytes)` answers the answer's whole size once its first bytes tell it, else 0.
template <typename WholeSize>
Timed read_until(RawSocket& socket, Clock::time_point start, WholeSize whole_size) {
  std::string head;
  std::vector<char> buffer(65536);
  std::size_t whole = 0;
  Timed timed;
  const auto deadline = Clock::now() + 60s;
  while (whole == 0 || timed.bytes < whole) {
    const ssize_t n = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      if (timed.bytes == 0) timed.first_ms = millis_since(start);
      timed.bytes += static_cast<std::size_t>(n);
      if (whole == 0) {
        head.append(buffer.data(), std::min(static_cast<std::size_t>(n), kHeadBytes));
        whole = whole_size(head);
      }
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || Clock::now() >= deadline) break;
    socket.readable(100ms);
  }
  timed.all_ms = millis_since(start);
  return timed;
}

// The size of the unmasked WebSocket frame from the server that `bytes` begin, once they hold
// its header; else 0.
std::size_t frame_size(const std::string& bytes) {
  if (bytes.size() < 2) return 0;
  uint64_t length = static_cast<uint8_t>(bytes[1]) & 0x7F;
  std::size_t head = 2;
  if (length >= 126) {
    const std::size_t width = length == 126 ? 2 : 8;
    if (bytes.size() < 2 + width) return 0;
    length = 0;
    for (std::size_t i = 0; i < width; ++i)
      length = length << 8 | static_cast<uint8_t>(bytes[2 + i]);
    head += width;
  }
  return head + length;
}

// The size of the HTTP answer with a Content-Length that `bytes` begin, once they hold its
// head; else 0.
std::size_t answer_size(const std::string& bytes) {
  const auto end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  const auto at = bytes.find("Content-Length: ");
  if (at == std::string::npos || at > end) return 0;
  return end + 4 + std::stoull(bytes.substr(at + 16, end - at - 16));
}

// The time of a raw loopback TCP copy of `size` bytes, in ms: of a buffer of that size written
// just before by another thread (`fresh`), or of one 1 MiB buffer sent over and over.
double raw_copy(std::size_t size, bool fresh) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int reader = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int writer = ::accept(listener, nullptr, nullptr);
  constexpr std::size_t kWrite = 1u << 20;
  std::string bytes;
  std::thread([&] { bytes.assign(fresh ? size : kWrite, 'x'); }).join();
  const auto start = Clock::now();
  std::thread writing([&] {
    for (std::size_t sent = 0; sent < size;) {
      const char* from = bytes.data() + (fresh ? sent : 0);
      const ssize_t n = ::send(writer, from, std::min(kWrite, size - sent), 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  std::vector<char> buffer(65536);
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  const double ms = millis_since(start);
  writing.join();
  ::close(writer);
  ::close(reader);
  ::close(listener);
  return ms;
}

void compare(const char* label, const std::vector<Timed>& page) {
  std::vector<double> raw, hot, all, first, transfer;
  for (const Timed& timed : page) {
    raw.push_back(raw_copy(timed.bytes, true));
    hot.push_back(raw_copy(timed.bytes, false));
    all.push_back(timed.all_ms);
    first.push_back(timed.first_ms);
    transfer.push_back(timed.all_ms - timed.first_ms);
  }
  const double transfer_ms = median(transfer);
  const double raw_ms = median(raw);
  const double hot_ms = median(hot);
  std::printf(
      "%s, %.1f MiB: %.1f ms in all, the first byte after %.1f ms; transfer %.1f ms (%.0f MB/s); "
      "raw loopback copy %.1f ms; the transfer takes %.1fx the raw copy (%.1f ms, %.1fx, for one "
      "1 MiB buffer sent over and over)\n",
      label, static_cast<double>(page.back().bytes) / (1 << 20), median(all), median(first),
      transfer_ms, static_cast<double>(page.back().bytes) / 1e3 / transfer_ms, raw_ms,
      transfer_ms / raw_ms, hot_ms, transfer_ms / hot_ms);
}

}  // namespace

int main(int argc, char** argv) {
  KarveloProcess::Options options;
  if (argc > 1 && argv[1][0] != '\0') options.executable = argv[1];
  KarveloProcess process(options);
  const uint16_t port = process.port();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

  karvelo::testing::WsClient client(process.ipc_url());
  if (!karvelo::bench::store_chat(client, kChatBytes)) {
    std::printf("the chat could not be stored\n");
    return 1;
  }

  RawSocket page(port);
  karvelo::testing::websocket_upgrade(page, port, "/ipc?token=" + process.token());
  std::vector<Timed> chat;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    page.write_all(karvelo::testing::websocket_frame(0x1, true,
                                                     R"({"kind":"invoke","id":)" +
                                                         std::to_string(i + 1) +
                                                         R"(,"cmd":"get_chat","args":{"id":1}})"));
    chat.push_back(read_until(page, start, frame_size));
  }
  compare("get_chat reply", chat);

  // The page asks for its files under its token's path.
  const std::string page_file = "/token=" + process.token() + kLargestFile;
  std::vector<Timed> file;
  for (int i = 0; i < kRuns; ++i) {
    RawSocket files(port);
    const auto start = Clock::now();
    files.write_all("GET " + page_file + " HTTP/1.1\r\n" + host + "\r\n");
    file.push_back(read_until(files, start, answer_size));
  }
  compare("largest page file", file);
  return 0;
}
