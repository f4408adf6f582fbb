// The os plugin; see os_plugin.h.
#include "shell/plugins/os/os_plugin.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "app/paths.h"
#include "json/writer.h"

namespace karvelo::shell {

// Gathers the system's facts once and turns each into a ready JSON answer, of which its command
// handler keeps a copy, so later changes to the environment do not reach the page.
OsInfo read_os_info() {
  OsInfo info;
  info.family = "unix";
  info.os_type = "linux";
  info.platform = "linux";
  struct utsname name {};
  // If uname fails, arch and version stay empty strings.
  if (::uname(&name) == 0) {
    info.arch = name.machine;
    info.version = name.release;
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to nothing counts as unset: with LC_ALL empty, LC_MESSAGES unset and
    // LANG=de_DE.UTF-8, LANG decides.
    if (!value || !*value) continue;
    // The search ends at the first non-empty variable, whatever normalise_locale_name makes of it.
    info.locale = app::normalise_locale_name(value);
    break;
  }
  return info;
}

void add_os_plugin(Router& router, OsInfo info) {
  const std::pair<const char*, std::string> answers[] = {
      {"arch", json::to_json(info.arch)},
      {"family", json::to_json(info.family)},
      {"os_type", json::to_json(info.os_type)},
      {"platform", json::to_json(info.platform)},
      {"version", json::to_json(info.version)},
      {"locale", info.locale ? json::to_json(*info.locale) : "null"},
      {"exe_extension", json::to_json(info.exe_extension)},
  };
  for (const auto& [command, answer] : answers) {
    router.add_plugin_command(std::string("plugin:os|") + command,
                              [answer](const PageContext&, commands::CommandRequest& request) {
                                request.reply.resolve(answer);
                              });
  }
}

}  // namespace karvelo::shell
