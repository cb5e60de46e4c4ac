// Starfield: a flight through deep space. Some 1800 stars in blue-white, warm white and a few
// amber come out of the distance, growing into soft glowing discs with bright centres as they
// near and drawing tapered motion streaks, over a deep blue-violet sky crossed by a mottled
// galaxy band with a rose and a teal nebula; the view rolls slowly around the line of flight.
// Speed is the forward velocity: a calm drift at 1, streaking stars at 10. Every star stays a
// small light: nothing brightens a large part of the view at once.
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

void BuildStarfield(platform::Engine& engine, platform::GameObject& slot);

class StarfieldFX : public platform::ComponentOf<StarfieldFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "StarfieldFX";

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // A star of the flight, in view space: z is the distance ahead, x and y across.
  struct Star {
    float x, y, z;
    float magnitude;  // its own brightness, as a share of the usual
    Colour tint;
  };
  // A star too far away to approach: fixed on the sky, it turns with the roll only.
  struct DistantStar {
    float u, v;  // offset from the centre of the view, in pixels
    float brightness;
    float twinklePhase;
    Colour tint;
  };
  void PlaceStar(Star& star, float z);
  void BuildSky();
  // Adds a point of light of total `energy` at (x, y), shared between the four pixels around it.
  void AddPoint(float x, float y, Colour colour, float energy);
  // Adds a star seen as a disc: a core of `radius` pixels whose centre is about `peak` bright,
  // paler than `tint`, inside a wider, fainter halo of the tint itself.
  void AddDisc(float x, float y, float radius, Colour tint, float peak);
  // Adds a motion streak from the tail (tx, ty) to the head (hx, hy): it widens from nothing
  // to `halfWidth` pixels and brightens towards `peak` at the head.
  void AddStreak(float tx, float ty, float hx, float hy, float halfWidth, Colour tint, float peak);
  void AddLight(int col, int row, Colour colour, float weight);

  std::mt19937 rng_;
  std::vector<Star> stars_;
  std::vector<DistantStar> distantStars_;
  std::vector<Colour> band_;  // the galaxy band's light, bandSize_ x bandSize_, centred on the view
  int bandSize_ = 0;
  std::vector<Colour> rowShade_;  // the background gradient, one colour per row
  std::vector<float> light_;      // r, g, b per pixel: what the stars add this paint
};

}  // namespace kestrel
