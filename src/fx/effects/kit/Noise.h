// Smooth value noise for the FX, 0..1: a hashed value at every point of the integer
// lattice, eased between them, so that it changes gently and the same on every run. The
// FX make tiles and backdrops of it when they are made, not per frame. Pure and inline.
#pragma once

#include <cmath>
#include <cstdint>

#include "fx/effects/kit/Maths.h"

namespace kestrel {

// The value at a lattice point, 0..1: a different field for every seed.
inline float LatticeValue(int x, int y, uint32_t seed) {
  uint32_t h =
      static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ seed;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

// The lattice values eased between their points with a smooth step.
inline float LatticeNoise(float x, float y, uint32_t seed) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = Smoothstep(0, 1, x - fx), ty = Smoothstep(0, 1, y - fy);
  const float top = std::lerp(LatticeValue(ix, iy, seed), LatticeValue(ix + 1, iy, seed), tx);
  const float bottom =
      std::lerp(LatticeValue(ix, iy + 1, seed), LatticeValue(ix + 1, iy + 1, seed), tx);
  return std::lerp(top, bottom, ty);
}

}  // namespace kestrel
