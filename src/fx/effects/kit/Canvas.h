// An anti-aliased canvas over the packed pixels of a live texture: discs, soft glows and
// turned rectangles blended over what is already there, and a walk over the pixels near a
// point for shapes with their own shading. Every shape is clipped to the texture, touches
// only the pixels it covers and never changes alpha (a live texture is opaque).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fx/effects/kit/Colour.h"

namespace kestrel {

// Lays `c` over the pixel with `opacity` (0..1).
inline void BlendOver(uint32_t& pixel, Colour c, float opacity) {
  auto channel = [&](int shift, float target) {
    const auto now = static_cast<float>((pixel >> shift) & 0xFFu);
    const float mixed = now + (std::clamp(target, 0.0f, 1.0f) * 255.0f - now) * opacity;
    return static_cast<uint32_t>(std::clamp(mixed, 0.0f, 255.0f) + 0.5f) << shift;
  };
  pixel = 0xFF000000u | channel(0, c.r) | channel(8, c.g) | channel(16, c.b);
}

// Adds `c` times `amount` to the pixel, as light does, saturating at white.
inline void AddLight(uint32_t& pixel, Colour c, float amount) {
  auto channel = [&](int shift, float added) {
    const auto now = static_cast<float>((pixel >> shift) & 0xFFu);
    return static_cast<uint32_t>(std::min(now + added * amount * 255.0f, 255.0f) + 0.5f) << shift;
  };
  pixel = 0xFF000000u | channel(0, c.r) | channel(8, c.g) | channel(16, c.b);
}

// How much of a pixel at `distance` from a centre lies inside `radius`: a one-pixel ramp.
inline float EdgeCoverage(float distance, float radius) {
  return std::clamp(radius - distance + 0.5f, 0.0f, 1.0f);
}

class PixelCanvas {
 public:
  // `pixels` is `width` x `height`, row by row from the top.
  PixelCanvas(uint32_t* pixels, int width, int height)
      : pixels_(pixels), width_(width), height_(height) {}

  // A disc with a one-pixel soft edge.
  void Disc(float x, float y, float radius, Colour c, float opacity);
  // Light that fades smoothly from `amount` at the centre to nothing at `radius`.
  void Glow(float x, float y, float radius, Colour c, float amount);
  // A rectangle centred on (x, y) with half sizes `halfWidth` x `halfHeight`, turned by
  // `angle` radians counter-clockwise as seen on screen, with one-pixel soft edges.
  void Box(float x, float y, float halfWidth, float halfHeight, float angle, Colour c,
           float opacity);

  // Calls `shade(pixel, dx, dy)` for every pixel whose centre lies within `reach` of
  // (x, y), with the pixel centre's offset from it: for shapes with their own shading.
  template <class Shade>
  void ForEachNear(float x, float y, float reach, Shade&& shade) {
    const int x0 = std::max(0, static_cast<int>(std::floor(x - reach)));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(x + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(y - reach)));
    const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(y + reach)));
    const float reachSquared = reach * reach;
    for (int row = y0; row <= y1; ++row) {
      const float dy = static_cast<float>(row) + 0.5f - y;
      uint32_t* line = pixels_ + static_cast<ptrdiff_t>(row) * width_;
      for (int col = x0; col <= x1; ++col) {
        const float dx = static_cast<float>(col) + 0.5f - x;
        if (dx * dx + dy * dy <= reachSquared) shade(line[col], dx, dy);
      }
    }
  }

 private:
  uint32_t* pixels_;
  int width_;
  int height_;
};

}  // namespace kestrel
