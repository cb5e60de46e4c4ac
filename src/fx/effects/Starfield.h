// Starfield: a flight through deep space. Some 1500 stars come out of the distance, growing
// larger and brighter as they near and drawing short motion streaks, over a faint blue-violet
// gradient crossed by a distant galaxy band; the view rolls slowly around the line of flight.
// Speed is the forward velocity: a calm drift at 1, streaking stars at 10.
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

void BuildStarfield(platform::Engine& engine, platform::GameObject& slot);

class StarfieldFX : public platform::ComponentOf<StarfieldFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "StarfieldFX";

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Colour {
    float r, g, b;
  };
  // A star of the flight, in view space: z is the distance ahead, x and y across.
  struct Star {
    float x, y, z;
    Colour tint;
  };
  // A star too far away to approach: fixed on the sky, it turns with the roll only.
  struct DistantStar {
    float u, v;  // offset from the centre of the view, in pixels
    float brightness;
    float twinklePhase;
  };
  void PlaceStar(Star& star, float z);
  void BuildSky();
  // Adds a soft round dot of `radius` pixels and total `energy` at (x, y) to the light buffer.
  void AddDot(float x, float y, float radius, Colour colour, float energy);

  std::mt19937 rng_;
  std::vector<Star> stars_;
  std::vector<DistantStar> distantStars_;
  std::vector<Colour> band_;  // the galaxy band's light, bandSize_ x bandSize_, centred on the view
  int bandSize_ = 0;
  std::vector<Colour> rowShade_;  // the background gradient, one colour per row
  std::vector<float> light_;      // r, g, b per pixel: what the stars add this paint
};

}  // namespace kestrel
