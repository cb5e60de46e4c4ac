// Ripples: rain on a calm pond at dusk. Drops fall at random places; each sends out a
// few rings that spread, weaken and cross the rings of other drops. The water shows the
// sky: a gradient from pale sky-teal far away to deep teal close by, bent by the slopes of
// the rings (refraction) with a small, soft glint where a slope faces the light. The speed
// sets both how fast the rings spread and how often drops fall. The glints stay small and
// the rings' shading gentle, so that the pond never flashes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "fx/effects/PixelFX.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildRipples(platform::Engine& engine, platform::GameObject& slot);

class RipplesFX : public platform::ComponentOf<RipplesFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "RipplesFX";

  // A drop that has fallen: where (texture pixels) and when (FX seconds).
  struct Drop {
    float x = 0;
    float y = 0;
    double bornAt = 0;
    float strength = 1;
  };
  const std::vector<Drop>& drops() const { return drops_; }

  struct Rgb3 {
    float r, g, b;
  };

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // The still pond's picture: the sky and the far bank it reflects, made at the first paint.
  void PaintReflection();
  std::vector<Rgb3> reflection_;
  std::vector<Drop> drops_;
  double untilNextDrop_ = 0;
  double clock_ = 0;
  std::mt19937 random_{20240611u};
  // Per paint: the slope of the water at each pixel, across and down.
  std::vector<float> slopeX_;
  std::vector<float> slopeY_;
};

}  // namespace kestrel
