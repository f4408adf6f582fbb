// The bounds on the headless front end's connections (see connection_limits.h), with their
// defaults.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace karvelo::shell {

struct ConnectionBounds {
  std::size_t total = 1024;
  std::size_t per_peer = 512;
  std::chrono::milliseconds request_timeout = std::chrono::seconds(5);
  // While a connection has bytes unsent, its peer must take at least `min_send_rate` bytes a
  // second, measured over each `write_timeout`.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(10);
  uint64_t min_send_rate = 16u << 10;
  // Places of the total that only connections from the page's own address (127.0.0.1, the
  // browser's) take: strangers from other loopback addresses are past the caps before them.
  std::size_t page_address_room = 128;
  // Connections from the page's own address taken past the caps before their request head has
  // all come: room for what a flood of connects from there holds silent at once, so that a
  // browser's connection handed over before its first bytes (when the kernel's queue has
  // overflowed, or its wait for them has passed) waits among them for those bytes.
  std::size_t on_trial = 256;
  // How long a connection from the page's own address that has sent nothing is held before it
  // is judged as it stands, as the kernel's deferred accept holds one (connection_acceptor.h).
  std::chrono::milliseconds silent_hold = std::chrono::seconds(1);
  // How long a connection taken on trial with nothing sent has for its first bytes: a browser
  // opens its connections a moment before it sends on them.
  std::chrono::milliseconds first_request_grace = std::chrono::seconds(1);
  // What all pages together may leave unread (see output_budget.h).
  uint64_t unsent_in_all = 512ull << 20;
  // What the kernel send buffers of all strangers' places together may hold.
  uint64_t kernel_send_in_all = 64ull << 20;
};

}  // namespace karvelo::shell
