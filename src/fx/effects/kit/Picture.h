// The canvas of the full-colour pictures (the app icon, the FX pictures the gallery shows
// when the build has no thumbnails): a square of linear colours painted in layers, then
// finished as a sprite with rounded corners, and the small tools such pictures are made
// with: colour ramps, light and paint laid over a pixel, values worked out once by distance,
// fixed-seed dice, smooth noise and little stars. Drawing is deterministic (fixed seeds, no
// clock, no files); nothing here keeps state between pictures.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fx/effects/kit/Colour.h"
#include "fx/effects/kit/Geometry.h"
#include "fx/effects/kit/Maths.h"
#include "platform/services/Assets.h"

namespace kestrel {

// A clear sprite of that size to draw into.
inline platform::Sprite Blank(int width, int height, platform::Sprite::Border border = {}) {
  platform::Sprite sprite;
  sprite.width = width;
  sprite.height = height;
  sprite.border = border;
  sprite.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  return sprite;
}

// Three colour stops at 0, 0.5 and 1.
inline Colour Ramp(Colour a, Colour b, Colour c, float t) {
  return t < 0.5f ? Mix(a, b, Clamp01(t * 2.0f)) : Mix(b, c, Clamp01(t * 2.0f - 1.0f));
}
// Paints `colour` over `dst` at `alpha`.
inline void Over(Colour& dst, Colour colour, float alpha) {
  if (alpha > 0.0f) dst = Mix(dst, colour, alpha);
}
// Adds light: glows, sparks, stars.
inline void Glow(Colour& dst, Colour colour, float amount) {
  if (amount > 0.0f) dst = dst + colour * amount;
}

// A value that depends only on the distance from a centre, worked out once every quarter
// pixel of distance and blended in between: far cheaper than per pixel for round pictures.
template <class T>
class Radial {
 public:
  template <class Value>
  Radial(float reach, Value value) : values_(static_cast<size_t>(reach * kPerPixel) + 2) {
    for (size_t i = 0; i < values_.size(); ++i)
      values_[i] = value(static_cast<float>(i) / kPerPixel);
  }
  T operator()(float r) const {
    const float at = std::max(r, 0.0f) * kPerPixel;
    const size_t i = std::min(static_cast<size_t>(at), values_.size() - 2);
    return Mix(values_[i], values_[i + 1], at - static_cast<float>(i));
  }

 private:
  static constexpr float kPerPixel = 4.0f;
  std::vector<T> values_;
};

// Fixed-seed dice for placing stars, drops and confetti.
class Dice {
 public:
  explicit Dice(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  float Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
  }
  float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }
  int Below(int n) { return std::min(n - 1, static_cast<int>(Next() * static_cast<float>(n))); }

 private:
  uint32_t state_;
};

class Picture {
 public:
  static constexpr int kSize = 256;

  Picture() : pixels_(static_cast<size_t>(kSize * kSize)) {}

  Colour& At(int x, int y) { return pixels_[static_cast<size_t>(y * kSize + x)]; }
  const Colour& At(int x, int y) const { return pixels_[static_cast<size_t>(y * kSize + x)]; }

  // Calls paint(pixelCentre, colour) for every pixel.
  template <class Paint>
  void Fill(Paint paint) {
    Region(0, 0, kSize, kSize, paint);
  }

  // The same for the pixels whose centres may lie in the box, so a small shape costs little.
  template <class Paint>
  void Region(float x0, float y0, float x1, float y1, Paint paint) {
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int ix1 = std::min(kSize, static_cast<int>(std::ceil(x1)));
    const int iy1 = std::min(kSize, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y) {
      for (int x = ix0; x < ix1; ++x) paint(V2{x + 0.5f, y + 0.5f}, At(x, y));
    }
  }
  template <class Paint>
  void Around(V2 centre, float radius, Paint paint) {
    Region(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius, paint);
  }

  // The colour at a point between pixel centres, clamped at the edges.
  Colour Sample(V2 p) const {
    const float fx = std::clamp(p.x - 0.5f, 0.0f, kSize - 1.001f);
    const float fy = std::clamp(p.y - 0.5f, 0.0f, kSize - 1.001f);
    const int x = static_cast<int>(fx), y = static_cast<int>(fy);
    const float tx = fx - x, ty = fy - y;
    return Mix(Mix(At(x, y), At(x + 1, y), tx), Mix(At(x, y + 1), At(x + 1, y + 1), tx), ty);
  }

  // The finished sprite, its corners rounded off.
  platform::Sprite Finish(float cornerRadius) const {
    platform::Sprite sprite = Blank(kSize, kSize);
    const int corner = static_cast<int>(std::ceil(cornerRadius));
    for (int y = 0; y < kSize; ++y) {
      const bool cornerRow = y < corner || y >= kSize - corner;
      for (int x = 0; x < kSize; ++x) {
        const bool inCorner = cornerRow && (x < corner || x >= kSize - corner);
        const float alpha = inCorner ? RoundedRectCoverage(x, y, kSize, kSize, cornerRadius) : 1.0f;
        const Colour& c = At(x, y);
        sprite.pixels[static_cast<size_t>(y * kSize + x)] = PackRgba(c.r, c.g, c.b, alpha);
      }
    }
    return sprite;
  }

 private:
  std::vector<Colour> pixels_;
};

// The corner radius of every FX picture: the gallery's cards round theirs alike.
inline constexpr float kFxPictureCorner = 30.0f;

// Smooth value noise in [0, 1]; a few octaves only, and at half resolution where used.
inline float Lattice(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFFu) * (1.0f / 65535.0f);
}
inline float ValueNoise(V2 p, uint32_t seed) {
  const float fx = std::floor(p.x), fy = std::floor(p.y);
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  float tx = p.x - fx, ty = p.y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  return Mix(Mix(Lattice(x, y, seed), Lattice(x + 1, y, seed), tx),
             Mix(Lattice(x, y + 1, seed), Lattice(x + 1, y + 1, seed), tx), ty);
}
inline float Fbm(V2 p, int octaves, uint32_t seed) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * ValueNoise(p, seed + static_cast<uint32_t>(i));
    total += amplitude;
    // Turned (by 0.6 rad) and scaled, so the octaves' grids never line up.
    p = V2{p.x * 0.825336f - p.y * 0.564642f, p.x * 0.564642f + p.y * 0.825336f} * 2.03f;
    amplitude *= 0.5f;
  }
  return sum / total;
}

// Little stars: round dots of light.
inline void Stars(Picture& pic, uint32_t seed, int count, float maxY, float brightness) {
  Dice dice(seed);
  for (int i = 0; i < count; ++i) {
    const V2 c{dice.Range(0, Picture::kSize), dice.Range(0, maxY)};
    const float r = dice.Range(0.45f, 1.25f);
    const float light = brightness * dice.Range(0.35f, 1.0f);
    const Colour tint =
        Mix(Hex(0xFFFFFF), dice.Next() < 0.5f ? Hex(0xBFD4FF) : Hex(0xFFE6C4), dice.Next());
    pic.Around(c, r + 2,
               [&](V2 p, Colour& px) { Glow(px, tint, light * Coverage(Len(p - c) - r)); });
  }
}

}  // namespace kestrel
