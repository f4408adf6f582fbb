// An open file descriptor as an owned handle. Not shared between threads.
#pragma once

#include <system_error>
#include <utility>

namespace karvelo::app {

// An open file descriptor, closed when destroyed (a negative one holds nothing).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  int get() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now, answering the reason when the close reports a failed write.
  std::error_code close();

 private:
  int fd_;
};

}  // namespace karvelo::app
