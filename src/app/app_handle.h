// The application handle: what the back end reaches of the window shell (folders, events,
// managed state, tasks, exit). The shell implements AppHandle and hands it to each command it
// runs; tests implement it with a fake shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/managed_state.h"
#include "app/paths.h"

namespace karvelo::app {

// A back-end listener: receives the payload of each event as JSON text.
using EventHandler = std::function<void(std::string_view payload_json)>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual const AppPaths& paths() const = 0;

  // Delivers the event to every page listener and every back-end listener of `event`.
  // `payload_json` is written once by the caller. Safe from any thread; never blocks on the
  // page. Answers false when the event could not be handed to the shell.
  virtual bool emit(std::string_view event, std::string payload_json) = 0;

  // Registers `handler` for every later event `event`, from the page or the back end; answers
  // the listener id. The handler runs on a thread of the shell's choosing and must not block.
  virtual uint32_t listen(std::string event, EventHandler handler) = 0;

  // Removes the listener `id`; an id that is not registered changes nothing. Once it returns,
  // the handler is not called again.
  virtual void unlisten(uint32_t id) = 0;

  virtual ManagedState& state() = 0;

  // Runs `task` on the shell's task pool; never runs it inline.
  virtual void spawn(std::function<void()> task) = 0;

  // Runs `task` on a thread of its own, for work that holds its thread for long (generation,
  // transfers), so that it never holds up the pool. Throws std::system_error, dropping the
  // task, when the thread cannot start.
  virtual void spawn_long(std::function<void()> task) = 0;

  // Asks the event loop to end; the process then exits with `code`.
  virtual void exit(int code) = 0;
};

}  // namespace karvelo::app
