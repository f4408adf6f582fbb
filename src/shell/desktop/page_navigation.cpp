// The navigation rule of the desktop window; see page_navigation.h.
#include "shell/desktop/page_navigation.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "text/ascii_case.h"

namespace karvelo::shell {
namespace {

bool on_app_origin(std::string_view uri) {
  return uri.size() > kDesktopOrigin.size() && uri.starts_with(kDesktopOrigin) &&
         uri[kDesktopOrigin.size()] == '/';
}

// The scheme in lower case, or empty when `uri` has none.
std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(uri.substr(0, colon));
  // "a/b:c" has a colon but no scheme, since the slash before it is no scheme character.
  for (char& c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return {};
    }
    c = text::ascii_lower(c);
  }
  return scheme;
}

}  // namespace

NavigationChoice choose_navigation(std::string_view uri, bool user_gesture) {
  if (on_app_origin(uri)) return NavigationChoice::kFollow;
  constexpr std::array<std::string_view, 3> kOutside = {"http", "https", "mailto"};
  const std::string scheme = scheme_of(uri);
  const bool outside = std::find(kOutside.begin(), kOutside.end(), scheme) != kOutside.end();
  return outside && user_gesture ? NavigationChoice::kOpenOutside : NavigationChoice::kRefuse;
}

RequestOrigin origin_of_page(std::string_view uri) {
  if (on_app_origin(uri)) return RequestOrigin{OriginKind::kLocal, {}};
  return RequestOrigin{OriginKind::kRemote, uri};
}

}  // namespace karvelo::shell
