// The default window icon of the program: 32 x 32 pixels, 8-bit RGBA with straight alpha, rows
// top to bottom; a blue feather inside a blue ring on a white rounded square with transparent
// corners. Drawn at compile time; static data, safe to read from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace karvelo::shell {

struct WindowIcon {
  uint32_t width;
  uint32_t height;
  std::span<const uint8_t> rgba;  // width * height * 4 bytes
};

WindowIcon default_window_icon();

}  // namespace karvelo::shell
