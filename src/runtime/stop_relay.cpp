// The stop relay; see stop_relay.h.
#include "runtime/stop_relay.h"

namespace karvelo::runtime {

StopRelay::StopRelay(std::initializer_list<std::stop_token> tokens) {
  for (const std::stop_token& token : tokens) {
    relays_.emplace_back(token, [this] { source_.request_stop(); });
  }
}

}  // namespace karvelo::runtime
