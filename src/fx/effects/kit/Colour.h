// The one colour type of the FX and the drawn art, linear parts of 0..1 (red, green, blue),
// its blends, and the ways a colour becomes a packed pixel (red in the lowest byte). The
// packings differ on purpose, each named for what it does at the ends of the range: the
// pictures and textures already made depend on each one's exact rounding. Pure and inline.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kestrel {

struct Colour {
  float r = 0, g = 0, b = 0;
};

constexpr Colour operator+(Colour a, Colour b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
constexpr Colour operator*(Colour a, float s) {
  return {a.r * s, a.g * s, a.b * s};
}
// Channel by channel: a tint.
constexpr Colour operator*(Colour a, Colour b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b};
}

// `a` at t = 0, `b` at t = 1, channel by channel.
constexpr Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// 0xRRGGBB as written in a design.
constexpr Colour Hex(uint32_t rgb) {
  return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f};
}

// A channel of 0..1 as a byte, rounded, anything outside held to the range.
inline uint32_t ByteOf(float v) {
  return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// An opaque pixel, each channel held to 0..1.
inline uint32_t Pack(float r, float g, float b) {
  return 0xFF000000u | ByteOf(b) << 16 | ByteOf(g) << 8 | ByteOf(r);
}
inline uint32_t Pack(Colour c) {
  return Pack(c.r, c.g, c.b);
}

// An opaque pixel of light, which is never negative: only white is clipped, so it saves
// the lower clamp at every pixel.
inline uint32_t PackLight(float r, float g, float b) {
  const auto byte = [](float x) {
    return static_cast<uint32_t>(std::min(x, 1.0f) * 255.0f + 0.5f);
  };
  return 0xFF000000u | byte(b) << 16 | byte(g) << 8 | byte(r);
}

// A pixel with its alpha, each part held to 0..1: the sprites of the art and the UI layers.
inline uint32_t PackRgba(float r, float g, float b, float a) {
  return ByteOf(r) | ByteOf(g) << 8 | ByteOf(b) << 16 | ByteOf(a) << 24;
}

// Packed colours blended in whole numbers: `weight` 0..256 is the share of `to`. The alpha
// byte of the result is 0; the painter sets it.
inline uint32_t MixPacked(uint32_t from, uint32_t to, uint32_t weight) {
  const uint32_t redBlue =
      ((from & 0x00FF00FFu) * (256 - weight) + (to & 0x00FF00FFu) * weight) >> 8;
  const uint32_t green = ((from & 0x0000FF00u) * (256 - weight) + (to & 0x0000FF00u) * weight) >> 8;
  return (redBlue & 0x00FF00FFu) | (green & 0x0000FF00u);
}

// An opaque pixel of a packed colour (its alpha byte ignored) under `light` 0..256.
inline uint32_t ShadePacked(uint32_t colour, uint32_t light) {
  const uint32_t redBlue = ((colour & 0x00FF00FFu) * light >> 8) & 0x00FF00FFu;
  const uint32_t green = ((colour & 0x0000FF00u) * light >> 8) & 0x0000FF00u;
  return 0xFF000000u | redBlue | green;
}

}  // namespace kestrel
