// Line output shared by every thread; see console.h.
#include "app/console.h"

#include <cstdio>
#include <mutex>

namespace karvelo::app {
namespace {

// One mutex serves both streams, so a line on standard error cannot split one on standard output
// when both reach the same terminal.
std::mutex& console_mutex() {
  static std::mutex mutex;
  return mutex;
}

void write_line(std::FILE* stream, std::string_view text) {
  std::lock_guard lock(console_mutex());
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

// Must run before anything is written to stdout, as setvbuf requires.
void init_console() { std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16); }

void print_line(std::string_view text) { write_line(stdout, text); }

void eprint_line(std::string_view text) { write_line(stderr, text); }

void flush_console() {
  std::lock_guard lock(console_mutex());
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace karvelo::app
