// The headless front end's session (its port, secrets and listening socket), which a
// restart hands on to the process that replaces this one, so that the open page keeps its address
// and stays let in. The listening socket itself stays open across the exec, so no other process can
// take the port in between; the port and token travel in the environment of the new process
// image, which only this user (and root) can read, never on a command line. The new process
// takes them out of its environment at start and wipes them from the environment block it was
// started with (which /proc/PID/environ shows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace karvelo::shell {

struct HeadlessSession {
  uint16_t port = 0;
  std::string token;        // 32 lower-case hex digits
  std::string channel_key;  // the same form; empty when an older build handed on none
  // The listening socket on 127.0.0.1:`port`, kept open across the restart; -1 for none.
  int listener = -1;
};

// The variable that carries the session: "PORT TOKEN KEY", then " FD" when the listening socket
// is handed on. An older build handed on no key: "PORT TOKEN[ FD]".
inline constexpr const char* kHeadlessSessionVariable = "KARVELO_HEADLESS_SESSION";

// "KARVELO_HEADLESS_SESSION=PORT TOKEN KEY[ FD]", the entry of the new process's environment.
std::string session_environment_entry(const HeadlessSession& session);

// The session this process was restarted with, removed from the environment so that nothing
// this process starts inherits it, and overwritten in the initial environment block; nothing
// when there is none or it is malformed. The listener is kept only when the descriptor is a
// listening TCP socket on 127.0.0.1:PORT (it is then closed on exec again), else it is -1 and
// the port is to be bound anew. Must run before any other thread starts, and before a .env
// file is loaded (a file must never choose the token).
std::optional<HeadlessSession> take_restart_session();

}  // namespace karvelo::shell
