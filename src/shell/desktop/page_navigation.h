// Where the window's frames may go. Every frame stays on the application's own origin, so
// that only the embedded page ever talks to the shell; a link to the web or to mail opens in
// the user's default application instead, and anything else is refused.
#pragma once

#include <string>
#include <string_view>

#include "shell/access/access_table.h"

namespace karvelo::shell {

// The origin the desktop front end serves the embedded page from.
inline constexpr std::string_view kDesktopOrigin = "karvelo://localhost";

enum class NavigationChoice {
  kFollow,       // a page of the application's origin: the frame goes there
  kOpenOutside,  // an http, https or mailto link the user followed: the default handler opens it
  kRefuse,       // the frame stays where it is
};

// The choice for a navigation of any frame to `uri`; `user_gesture` tells whether the user
// started it (a click), which alone may open another application.
NavigationChoice choose_navigation(std::string_view uri, bool user_gesture);

// The origin of a page at `uri` as the access gate sees it: local on the application's
// origin, remote (with that URL) anywhere else. The result refers to `uri`.
RequestOrigin origin_of_page(std::string_view uri);

}  // namespace karvelo::shell
