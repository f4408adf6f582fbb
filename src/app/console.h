// The back end's diagnostic lines on standard output and standard error. Each call writes one
// whole line atomically with respect to other calls, from any thread; standard output is
// line-buffered even when it is a pipe, so a line is visible as soon as it is written.
#pragma once

#include <string_view>

namespace karvelo::app {

// Switches standard output to line buffering. Called once at start-up, before any thread.
void init_console();

// Writes `text` and a line feed to standard output.
void print_line(std::string_view text);

// Writes `text` and a line feed to standard error.
void eprint_line(std::string_view text);

// Flushes both streams.
void flush_console();

}  // namespace karvelo::app
