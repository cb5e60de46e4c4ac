// The drawing of the white shapes and line icons: a sprite whose alpha is the coverage of a
// shape given as a signed distance, worked out block by block so that only the pixels
// along its edges cost a distance each. For the art's own files; it keeps no state.
#pragma once

#include <algorithm>
#include <cstddef>

#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Picture.h"
#include "platform/services/Assets.h"

namespace kestrel {

// A white sprite whose alpha is the coverage of `shape` (a distance in px). Clear pixels are
// white too, so that filtering at the edges never darkens them.
template <class Shape>
platform::Sprite WhiteShape(int width, int height, platform::Sprite::Border border, Shape shape) {
  platform::Sprite sprite = Blank(width, height, border);
  auto put = [&](int x, int y, float alpha) {
    sprite.pixels[static_cast<size_t>(y * width + x)] = 0x00FFFFFFu | ByteOf(alpha) << 24;
  };
  // A distance changes by at most one pixel per pixel, so a block whose centre lies well
  // outside the shape is clear throughout and one well inside is solid: only the blocks on
  // an edge need each pixel worked out.
  constexpr int kBlock = 8;
  constexpr float kReach = kBlock * 0.7072f + 1.5f;  // half the diagonal, the edge ramp, a margin
  for (int by = 0; by < height; by += kBlock) {
    for (int bx = 0; bx < width; bx += kBlock) {
      const int x1 = std::min(bx + kBlock, width), y1 = std::min(by + kBlock, height);
      const float d = shape(V2{(bx + x1) * 0.5f, (by + y1) * 0.5f});
      for (int y = by; y < y1; ++y) {
        for (int x = bx; x < x1; ++x) {
          if (d > kReach)
            put(x, y, 0.0f);
          else if (d < -kReach)
            put(x, y, 1.0f);
          else
            put(x, y, Coverage(shape(V2{x + 0.5f, y + 0.5f})));
        }
      }
    }
  }
  return sprite;
}

}  // namespace kestrel
