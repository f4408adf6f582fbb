// The os plugin: what the operating system is, from uname(2) and the locale variables. Pure
// reads; the answers are computed when the plugin is added. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "shell/ipc/router.h"

namespace karvelo::shell {

struct OsInfo {
  std::string arch;                   // "x86_64", "aarch64" (uname's machine)
  std::string family;                 // "unix"
  std::string os_type;                // "linux"
  std::string platform;               // "linux"
  std::string version;                // the kernel release: "6.1.0-18-amd64"
  std::optional<std::string> locale;  // BCP 47 ("en-US") from LC_ALL, LC_MESSAGES, LANG
  std::string exe_extension;          // "" on Linux
};

// This machine's answers.
OsInfo read_os_info();

// Adds "plugin:os|arch", "family", "os_type", "platform", "version", "locale" (null when no
// locale is set) and "exe_extension", answering `info`.
void add_os_plugin(Router& router, OsInfo info);

}  // namespace karvelo::shell
