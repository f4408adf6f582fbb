// The session a restart hands on; see restart_session.h.
#include "shell/plugins/process/restart_session.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace karvelo::shell {
namespace {

constexpr std::size_t kTokenLength = 32;

bool is_token(std::string_view text) {
  return text.size() == kTokenLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string session_environment_entry(const HeadlessSession& session) {
  return std::string(kHeadlessSessionVariable) + "=" + std::to_string(session.port) + " " +
         session.token;
}

std::optional<HeadlessSession> take_restart_session() {
  const char* value = std::getenv(kHeadlessSessionVariable);
  if (!value) return std::nullopt;
  const std::string text = value;
  ::unsetenv(kHeadlessSessionVariable);
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return std::nullopt;
  HeadlessSession session;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + space, session.port);
  if (ec != std::errc() || end != text.data() + space || session.port == 0) return std::nullopt;
  session.token = text.substr(space + 1);
  if (!is_token(session.token)) return std::nullopt;
  return session;
}

}  // namespace karvelo::shell
