// The installed logger; see logger.h.
#include "app/logger.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/console.h"

namespace karvelo::app {
namespace {

// Turns log calls into single lines for print_line, gated by a level filter. install_logger has to
// run first: until it replaces the -1 in g_filter, log_enabled answers false and log drops the
// record. The filter and the colour flag are the only state here shared between threads; each call
// builds its line in a string of its own.
std::atomic<int> g_filter{-1};  // -1: not installed
std::atomic<bool> g_colour{false};

LogLevel parse_level(std::string_view text) {
  if (text == "trace") return LogLevel::kTrace;
  if (text == "debug") return LogLevel::kDebug;
  if (text == "info") return LogLevel::kInfo;
  if (text == "warn") return LogLevel::kWarn;
  return LogLevel::kError;
}

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kWarn:
      // The leading space pads the name to five characters, so the targets after it line up.
      return " WARN";
    case LogLevel::kInfo:
      return " INFO";
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kTrace:
      return "TRACE";
  }
  return "";
}

const char* level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "\x1b[31m";
    case LogLevel::kWarn:
      return "\x1b[33m";
    case LogLevel::kInfo:
      return "\x1b[32m";
    case LogLevel::kDebug:
      return "\x1b[34m";
    case LogLevel::kTrace:
      return "\x1b[35m";
  }
  return "";
}

std::string utc_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  // Seconds and fraction come from the same reading, so they agree: 1500000 microseconds give
  // second 1 here and .500000 below.
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(micros % 1000000));
  return text;
}

}  // namespace

bool install_logger() {
  const char* filter = std::getenv(kLogFilterVariable);
  int expected = -1;
  const int level = static_cast<int>(parse_level(filter ? filter : ""));
  // Only the caller that still finds -1 stores its level; a later or racing one leaves here with
  // the filter and the colour untouched.
  if (!g_filter.compare_exchange_strong(expected, level)) return false;
  const char* no_colour = std::getenv("NO_COLOR");
  g_colour = !(no_colour && *no_colour);
  return true;
}

bool log_enabled(LogLevel level) {
  const int filter = g_filter.load(std::memory_order_relaxed);
  // Levels rise with detail: under a kInfo filter (2), kWarn (1) passes and kDebug (3) does not.
  return filter >= 0 && static_cast<int>(level) <= filter;
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  if (!log_enabled(level)) return;
  while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  std::string line = utc_timestamp();
  line += ' ';
  if (g_colour) line += level_colour(level);
  line += level_name(level);
  if (g_colour) line += "\x1b[0m";
  line += ' ';
  line += target;
  line += ": ";
  line += message;
  print_line(line);
}

}  // namespace karvelo::app
