// The session a restart hands on; see restart_session.h.
#include "shell/plugins/process/restart_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace karvelo::shell {
namespace {

constexpr std::size_t kTokenLength = 32;

bool is_token(std::string_view text) {
  return text.size() == kTokenLength &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

template <typename Number>
bool parse_number(std::string_view text, Number& number) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return ec == std::errc() && end == text.data() + text.size();
}

// Whether `fd` is a TCP socket listening on 127.0.0.1:`port`.
bool is_loopback_listener(int fd, uint16_t port) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int value = 0;
  socklen_t size = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &size) != 0 || value != 1) return false;
  size = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &value, &size) != 0 || value != IPPROTO_TCP) {
    return false;
  }
  sockaddr_in address{};
  size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      address.sin_family != AF_INET) {
    return false;
  }
  return address.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(address.sin_port) == port;
}

}  // namespace

std::string session_environment_entry(const HeadlessSession& session) {
  std::string entry = std::string(kHeadlessSessionVariable) + "=" + std::to_string(session.port) +
                      " " + session.token + " " + session.channel_key;
  if (session.listener >= 0) entry += " " + std::to_string(session.listener);
  return entry;
}

std::optional<HeadlessSession> take_restart_session() {
  char* value = std::getenv(kHeadlessSessionVariable);
  if (!value) return std::nullopt;
  const std::string text = value;
  // unsetenv only drops the entry from `environ`; the text stays in the block the process was
  // started with until it is overwritten.
  ::explicit_bzero(value, text.size());
  ::unsetenv(kHeadlessSessionVariable);
  const std::string_view fields = text;
  const std::size_t space = fields.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  HeadlessSession session;
  if (!parse_number(fields.substr(0, space), session.port) || session.port == 0) {
    return std::nullopt;
  }
  // The fields after the port: the token, the channel key (of the token's form, which no
  // descriptor number has) unless an older build left it out, the descriptor when there is one.
  std::vector<std::string_view> rest;
  for (std::string_view left = fields.substr(space + 1); !left.empty();) {
    const std::size_t end = left.find(' ');
    rest.push_back(left.substr(0, end));
    left = end == std::string_view::npos ? std::string_view() : left.substr(end + 1);
  }
  if (rest.empty() || !is_token(rest[0])) return std::nullopt;
  session.token = std::string(rest[0]);
  std::size_t next = 1;
  if (next < rest.size() && is_token(rest[next])) session.channel_key = std::string(rest[next++]);
  int listener = -1;
  if (next < rest.size() && parse_number(rest[next], listener) && listener > STDERR_FILENO &&
      is_loopback_listener(listener, session.port) && ::fcntl(listener, F_SETFD, FD_CLOEXEC) == 0) {
    session.listener = listener;
  }
  return session;
}

}  // namespace karvelo::shell
