// The page's token; see page_token.h.
#include "shell/headless/page_token.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace karvelo::shell {
namespace {

// Attempts that may fill nothing (or be interrupted) before the source counts as failing.
constexpr int kAttempts = 16;

}  // namespace

ssize_t system_random(void* buffer, std::size_t size) { return getrandom(buffer, size, 0); }

std::optional<std::string> make_page_token(const RandomSource& source, std::string& error) {
  unsigned char bytes[16];
  std::size_t filled = 0;
  int failures = 0;
  // A source may fill less than asked: after 10 bytes, the next call asks for the remaining 6.
  while (filled < sizeof bytes) {
    // Cleared so that a source failing without setting errno does not report an older error.
    errno = 0;
    const ssize_t n = source(bytes + filled, sizeof bytes - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
      continue;
    }
    const int cause = errno;
    // Failures add up over the whole token, whatever progress comes between; the sixteenth gives
    // up, and an error other than EINTR does so at once.
    if ((n == 0 || cause == EINTR) && ++failures < kAttempts) continue;
    error = "cannot make the page's token: the system's random source failed";
    if (n < 0 && cause != 0) error += " (" + std::generic_category().message(cause) + ")";
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // High digit first, so 0x0A becomes "0a".
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xF];
  }
  return token;
}

}  // namespace karvelo::shell
