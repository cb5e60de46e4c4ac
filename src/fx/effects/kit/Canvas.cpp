#include "fx/effects/kit/Canvas.h"

namespace kestrel {

void PixelCanvas::Disc(float x, float y, float radius, Colour c, float opacity) {
  ForEachNear(x, y, radius + 0.5f, [&](uint32_t& pixel, float dx, float dy) {
    BlendOver(pixel, c, opacity * EdgeCoverage(std::sqrt(dx * dx + dy * dy), radius));
  });
}

void PixelCanvas::Glow(float x, float y, float radius, Colour c, float amount) {
  const float inverseSquared = 1.0f / (radius * radius);
  ForEachNear(x, y, radius, [&](uint32_t& pixel, float dx, float dy) {
    // (1 - d²/r²)² falls to zero with a flat tangent at the rim, so the glow has no edge.
    const float falloff = 1.0f - (dx * dx + dy * dy) * inverseSquared;
    AddLight(pixel, c, amount * falloff * falloff);
  });
}

void PixelCanvas::Box(float x, float y, float halfWidth, float halfHeight, float angle, Colour c,
                      float opacity) {
  const float cosine = std::cos(angle);
  const float sine = std::sin(angle);
  // The box's axes on screen, where rows grow downwards.
  ForEachNear(
      x, y, std::hypot(halfWidth, halfHeight) + 1.0f, [&](uint32_t& pixel, float dx, float dy) {
        const float along = std::abs(dx * cosine - dy * sine);
        const float across = std::abs(dx * sine + dy * cosine);
        const float coverage = EdgeCoverage(along, halfWidth) * EdgeCoverage(across, halfHeight);
        if (coverage > 0) BlendOver(pixel, c, opacity * coverage);
      });
}

}  // namespace kestrel
