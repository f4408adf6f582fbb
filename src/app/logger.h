// The process-wide logger: formatted lines on standard output for what the libraries record
// (llama.cpp, GLib). The level filter comes from the environment variable KARVELO_LOG, which
// start-up sets to "debug". Thread-safe after install_logger.
#pragma once

#include <string_view>

namespace karvelo::app {

// The variable that holds the level filter.
inline constexpr const char* kLogFilterVariable = "KARVELO_LOG";

enum class LogLevel { kError, kWarn, kInfo, kDebug, kTrace };

// Installs the logger with the level named by KARVELO_LOG ("error", "warn", "info", "debug",
// "trace"; anything else means "error"). Answers false when a logger is already installed.
bool install_logger();

// Whether a record of `level` passes the installed filter (false before install_logger).
bool log_enabled(LogLevel level);

// Writes one line "<UTC time> <LEVEL> <target>: <message>" when the level passes the filter.
// Colours the level unless NO_COLOR is set to a non-empty value.
void log(LogLevel level, std::string_view target, std::string_view message);

}  // namespace karvelo::app
