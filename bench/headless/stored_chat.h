// A stored chat of a given size for the headless benchmarks, made through the page's own
// command over `client`.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "support/ws_client.h"

namespace karvelo::bench {

// Stores one chat whose text is `bytes` letters; answers false when the store does not take it
// within 20 s (it is ready shortly after start).
inline bool store_chat(testing::WsClient& client, std::size_t bytes) {
  using Clock = std::chrono::steady_clock;
  const std::string form =
      R"({"form":[0,"big","m",null,false,false,")" + std::string(bytes, 'x') + R"(",1,1,0]})";
  for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
    if (client.invoke("create_chat", form).ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace karvelo::bench
