// The headless front end's session (its port and token), which a restart hands on to the
// process that replaces this one, so that the open page keeps its address and stays let in.
// It travels in the environment of the new process image, which only this user (and root) can
// read, never on a command line; the new process takes it out of its environment at start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace karvelo::shell {

struct HeadlessSession {
  uint16_t port = 0;
  std::string token;  // 32 lower-case hex digits
};

// The variable that carries the session: "PORT TOKEN".
inline constexpr const char* kHeadlessSessionVariable = "KARVELO_HEADLESS_SESSION";

// "KARVELO_HEADLESS_SESSION=PORT TOKEN", the entry of the new process's environment.
std::string session_environment_entry(const HeadlessSession& session);

// The session this process was restarted with, removed from the environment so that nothing
// this process starts inherits it; nothing when there is none or it is malformed. Must run
// before any other thread starts, and before a .env file is loaded (a file must never choose
// the token).
std::optional<HeadlessSession> take_restart_session();

}  // namespace karvelo::shell
