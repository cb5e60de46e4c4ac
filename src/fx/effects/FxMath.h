// The small pieces of arithmetic the FX share: circle constants, smooth steps, blends of
// numbers and colours, and a hash for randomness that is the same on every run. Everything
// here is pure and inline; it never touches a texture, an object or the clock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numbers>

namespace kestrel {

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
// A full turn in double, for phases that must stay precise over long runs.
inline constexpr double kTauD = 2.0 * std::numbers::pi;

// 0 below `edge0`, 1 above `edge1`, an S-curve in between.
inline float Smoothstep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// `a` at t = 0, `b` at t = 1.
inline float Mix(float a, float b, float t) { return a + (b - a) * t; }

// A colour in linear parts of 0..1 (red, green, blue), as the pixel FX work in.
struct Colour {
  float r = 0, g = 0, b = 0;
};

inline Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A well-mixed 32-bit hash: neighbouring inputs give unrelated outputs.
inline uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The top 24 of 32 random bits as a number in [0, 1).
inline float Unit(uint32_t bits) { return static_cast<float>(bits >> 8) * (1.0f / 16777216.0f); }

}  // namespace kestrel
