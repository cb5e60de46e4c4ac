// The small pieces of arithmetic that the FX and the drawn art share: circle constants,
// clamps and smooth steps, blends of numbers, and randomness that is the same on every run.
// Everything here is pure and inline (it runs at every pixel); it never touches a texture,
// an object or the clock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numbers>

namespace kestrel {

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
// A full turn in double, for phases that must stay precise over long runs.
inline constexpr double kTauD = 2.0 * std::numbers::pi;

// `v` held to 0..1 (a value that is not a number stays one).
inline float Clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// 0 below `edge0`, 1 above `edge1`, an S-curve in between.
inline float Smoothstep(float edge0, float edge1, float x) {
  const float t = Clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

// `a` at t = 0, `b` at t = 1.
inline float Mix(float a, float b, float t) {
  return a + (b - a) * t;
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
inline float Unit(uint32_t bits) {
  return static_cast<float>(bits >> 8) * (1.0f / 16777216.0f);
}

// A number in [0, 1) from a 32-bit generator (std::mt19937), from its top 24 bits.
template <class Generator>
float Uniform(Generator& random) {
  return Unit(static_cast<uint32_t>(random()));
}
// A number in [lo, hi) from a 32-bit generator.
template <class Generator>
float Uniform(Generator& random, float lo, float hi) {
  return lo + (hi - lo) * Uniform(random);
}

}  // namespace kestrel
