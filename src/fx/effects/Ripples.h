// Ripples: rain on a still pond at blue hour. The water mirrors the evening sky, from a warm
// amber glow under the soft, blurred reflection of the far bank down through rose and violet
// to deep blue close by, with the afterglow of the set sun as a faint warm path. Drops of
// different sizes fall at random places; each sends out a few rings that spread, weaken and
// cross the rings of other drops. The rings bend the reflection (refraction), catch a warm
// sheen and small glints on the slopes that face the glow, and rock a few lily pads and drifting
// petals. Far away (up the screen) the rings are smaller and flattened by the view's
// perspective. The speed sets how fast the rings spread and how often drops fall (a few calm
// drops at 1, a brisk shower at 10). The glints stay small and the shading local, so the pond
// never flashes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "fx/effects/PixelFX.h"
#include "fx/effects/kit/Colour.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildRipples(platform::Engine& engine, platform::GameObject& slot);

class RipplesFX : public platform::ComponentOf<RipplesFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "RipplesFX";

  // A drop that has fallen: where (texture pixels) and when (FX seconds), how hard it hit,
  // and how big it was (its rings' wavelength scales with it).
  struct Drop {
    float x = 0;
    float y = 0;
    double bornAt = 0;
    float strength = 1;
    float size = 1;
  };
  const std::vector<Drop>& drops() const { return drops_; }

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // The still pond's picture: the sky and the far bank it reflects, made at the first paint.
  void PaintReflection();
  // Adds the slopes of one drop's rings at FX time `time` to slopeX_ / slopeY_.
  void AddRings(const Drop& drop, double time);
  // The floating things, painted over the water and rocked by its slopes.
  void PaintLilyPads(uint32_t* pixels, float time) const;
  void PaintPetals(uint32_t* pixels, float time) const;
  // The water's slope at a texture pixel (clamped inside), across and down.
  float SlopeAcrossAt(float x, float y) const;
  float SlopeDownAt(float x, float y) const;

  std::vector<Colour> reflection_;
  std::vector<Drop> drops_;
  double untilNextDrop_ = 0;
  double clock_ = 0;
  std::mt19937 random_{20240611u};
  // Per paint: the slope of the water at each pixel, across and down.
  std::vector<float> slopeX_;
  std::vector<float> slopeY_;
};

}  // namespace kestrel
