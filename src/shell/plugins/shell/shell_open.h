// Opening an address with the desktop's default handler, and the shell plugin's "open" that
// does it for the page. Only web, e-mail and telephone addresses are opened, and a file only
// when the user has just chosen it in the save dialog; nothing goes through a shell command
// line. The checks are pure and safe from any thread; launching happens on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/access/chosen_paths.h"
#include "shell/ipc/router.h"

namespace karvelo::shell {

// Starts the handler of `uri`; answers nothing on success, else the reason.
using UriLauncher = std::function<std::optional<std::string>(const std::string& uri)>;

// Whether `address` is an http or https address with a host, or a mailto or tel address, with
// no white space or control character in it.
bool is_openable_address(std::string_view address);

// Opens `uri` with g_app_info_launch_default_for_uri. Answers nothing on success, else the
// reason GIO gives. Callers check the address first (is_openable_address).
std::optional<std::string> launch_default_for_uri(const std::string& uri);

// The launcher that only prints "shell open: URI" on standard output, for tests: chosen by a
// test option of the command line, it launches nothing.
UriLauncher make_recording_launcher();

// "shell open refused: " + address + " is not a web, e-mail or telephone address or a file just
// saved"
std::string open_refusal(std::string_view address);

// Adds "plugin:shell|open" ({"path": an address or a file path}; optional "with" is refused).
// An openable address goes to `launcher` as it is; an absolute file path that resolves to one
// of `chosen` goes to it as a file URI; anything else is rejected with open_refusal. Resolves
// null once launched, rejects with "failed to open ADDRESS: REASON" when launching fails.
void add_shell_plugin(Router& router, const ChosenPaths& chosen, UriLauncher launcher);

}  // namespace karvelo::shell
