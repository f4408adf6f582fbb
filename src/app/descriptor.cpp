// The owned descriptor; see descriptor.h.
#include "app/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace karvelo::app {

std::error_code Descriptor::close() {
  const int fd = fd_;
  // Cleared before the close, so that even after a failure the destructor cannot close the same
  // number again, which may by then belong to another file.
  fd_ = -1;
  return ::close(fd) == 0 ? std::error_code() : std::error_code(errno, std::system_category());
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace karvelo::app
