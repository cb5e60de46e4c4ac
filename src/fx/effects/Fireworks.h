// Fireworks: rockets rise from behind a dark city skyline and burst into sparks that fall
// under gravity, slow in the air and fade leaving glowing trails, each burst in a palette of
// its own (peonies, rings, two-tone spheres, golden willows, crackling glitter), against a
// night-sky gradient; each burst leaves a faint puff of smoke that drifts off on the wind.
// The show opens with a burst already blooming and keeps two to four in the air, staggered.
// Bursts stay small against the sky, and every spark fades in and out smoothly: the sky
// itself never lights up. Speed sets how often rockets go up and the pace of the whole show.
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

void BuildFireworks(platform::Engine& engine, platform::GameObject& slot);

class FireworksFX : public platform::ComponentOf<FireworksFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "FireworksFX";

  void Awake() override;

  // Sparks and rockets in the air now (both are reclaimed when they burn out).
  size_t SparkCount() const { return sparks_.size(); }
  size_t RocketCount() const { return rockets_.size(); }
  // The most sparks it keeps at once; past it new sparks are not made.
  static size_t SparkCapacity();

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  enum class BurstShape : uint8_t { kPeony, kRing, kWillow, kTwoTone, kGlitter };
  // Positions in pixels of the painted texture, y down; velocities in pixels per FX second.
  struct Spark {
    float x, y, vx, vy;
    float paintedX, paintedY;  // where the last paint left it: its trail runs from there
    float age, life;
    float drag, gravity;
    float brightness;
    float glitter;       // embers it sheds per FX second (0 for most)
    float twinklePhase;  // embers flicker; a negative phase is a steady spark
    Colour colour;
  };
  // The smoke a burst leaves: a soft, noisy cloud that swells, drifts and thins out.
  struct Puff {
    float x, y, radius, age;
    int noiseLeft, noiseTop;  // where in the noise tile its wisps come from
    Colour tint;              // the burst's colour, lighting it from within at first
  };
  struct Rocket {
    float x, y, vx, vy;
    float paintedX, paintedY;
    float fuse;          // FX seconds until it bursts
    float sparkBudget;   // sparks owed to its trail, spent whole
    int palette;
    BurstShape shape;
    float size;          // the burst's spread, as a share of the usual
  };

  void BuildSky();
  // Sends up a rocket from below `x`. With `burstIn` above zero it is already on its way
  // and bursts that many FX seconds from now (the opening of the show).
  void Launch(float x, float burstIn = 0);
  void Burst(const Rocket& rocket);
  void AddSpark(const Spark& spark);
  // Lays a line of light from (x0, y0) to (x1, y1) into the trail buffer, the start of it
  // already dimmed by `fading` trail fades (the time since the last paint).
  void AddTrail(float x0, float y0, float x1, float y1, Colour colour, float fading);
  void PaintSmoke();

  std::mt19937 rng_;
  std::vector<Spark> sparks_;
  std::vector<Rocket> rockets_;
  std::vector<Puff> puffs_;
  float untilLaunch_ = 0;
  std::vector<float> sky_;       // r, g, b per pixel: the sky and the skyline
  std::vector<float> openSky_;   // per pixel: 1 where the sky shows, 0 behind a building
  std::vector<float> trail_;     // r, g, b per pixel: the fading trails
  std::vector<float> haze_;      // r, g, b per pixel: the smoke, painted afresh each time
  std::vector<float> noise_;     // a square tile of soft noise that shapes the smoke
};

}  // namespace kestrel
