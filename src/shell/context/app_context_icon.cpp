// The default window icon, drawn by a constant expression so that its pixels are compiled in
// as they are; see app_context_icon.h.
#include "shell/context/app_context_icon.h"

#include <array>

namespace karvelo::shell {
namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;  // per axis, per pixel

struct Rgb {
  int r, g, b;
};
constexpr Rgb kBlue{30, 111, 217};
constexpr Rgb kWhite{255, 255, 255};

constexpr double square(double v) { return v * v; }
constexpr double max3(double a, double b, double c) {
  return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

// The white tile: a 32 x 32 square with corners rounded to a radius of 7.
constexpr bool in_tile(double x, double y) {
  const double dx = max3(7 - x, 0, x - 25);
  const double dy = max3(7 - y, 0, y - 25);
  return square(dx) + square(dy) <= 49;
}

constexpr bool in_ring(double x, double y) {
  const double d = square(x - 16) + square(y - 16);
  return d <= square(13) && d >= square(11);
}

// The feather lies along the axis from (11, 22.5) up to (22, 9): t runs along it from 0 to 1,
// s across it. Its vane is widest above the middle; a white shaft runs inside it, two notches
// cut its upper edge, and a short quill sticks out below.
constexpr int feather(double x, double y) {  // 0 outside, 1 blue, 2 white detail
  constexpr double ax = 11, ay = 22.5, bx = 22, by = 9;
  constexpr double ux = bx - ax, uy = by - ay, length2 = ux * ux + uy * uy;
  const double t = ((x - ax) * ux + (y - ay) * uy) / length2;
  const double cross = ((x - ax) * uy - (y - ay) * ux) / length2;
  const double s = cross * 17.4;  // the axis is about 17.4 long: s in pixels
  const double d = s < 0 ? -s : s;
  if (t >= -0.22 && t < 0 && d < 0.6) return 1;
  if (t < 0 || t > 1) return 0;
  const double half_width = 12 * t * (1 - t) * (0.6 + 0.8 * t);
  if (d >= half_width) return 0;
  if (t > 0.05 && t < 0.88 && d < 0.35) return 2;
  for (double notch : {0.42, 0.66}) {
    const double along = t - notch - 0.05 * s;
    if (s > 0.45 * half_width && along > -0.025 && along < 0.025) return 2;
  }
  return 1;
}

constexpr std::array<uint8_t, kSize * kSize * 4> draw() {
  std::array<uint8_t, kSize * kSize * 4> pixels{};
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      int covered = 0, r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples;
          const double y = py + (sy + 0.5) / kSamples;
          if (!in_tile(x, y)) continue;
          const Rgb c = (in_ring(x, y) || feather(x, y) == 1) ? kBlue : kWhite;
          ++covered;
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      uint8_t* p = &pixels[(py * kSize + px) * 4];
      if (covered > 0) {
        p[0] = static_cast<uint8_t>((r + covered / 2) / covered);
        p[1] = static_cast<uint8_t>((g + covered / 2) / covered);
        p[2] = static_cast<uint8_t>((b + covered / 2) / covered);
      }
      p[3] =
          static_cast<uint8_t>((covered * 255 + kSamples * kSamples / 2) / (kSamples * kSamples));
    }
  }
  return pixels;
}

constexpr auto kPixels = draw();

}  // namespace

WindowIcon default_window_icon() { return {kSize, kSize, kPixels}; }

}  // namespace karvelo::shell
