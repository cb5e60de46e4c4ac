// Rain on Glass: a rainy window at night. Behind the glass the city's lights are soft
// out-of-focus discs; on it raindrops land, grow as they merge and, once heavy enough, slide
// down in fits and starts, leaving a thin clear trail and a few droplets behind. Each drop
// is a little lens showing the lights sharper and upside down.
// Speed sets how hard it rains and how fast the drops slide.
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

void BuildRainOnGlass(platform::Engine& engine, platform::GameObject& slot);

class RainOnGlassFX : public platform::ComponentOf<RainOnGlassFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "RainOnGlassFX";

  void Awake() override;

  // Drops on the glass now (the pool has room for a fixed number; drops that merge or run
  // off the bottom give theirs back).
  size_t DropCount() const { return drops_.size(); }
  static size_t DropCapacity();

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // Positions in pixels of the painted texture, y down; speeds in pixels per FX second.
  struct Drop {
    float x, y, radius;
    float vx, vy;        // vy above zero: it is sliding
    float shedBudget;    // droplets owed to its wake, left whole
    float pathSeed;      // where its stick-and-slip pattern starts
  };

  void BuildBackground();
  void AddDrop(float x, float y, float radius);
  void Slide(Drop& drop, float step);
  void MergeTouching();
  // Marks the glass a sliding drop has wiped, from row `fromY` to `toY`.
  void Wipe(float x, float fromY, float toY, float halfWidth);

  std::mt19937 rng_;
  std::vector<Drop> drops_;
  float rainBudget_ = 0;
  double simTime_ = 0;
  std::vector<uint32_t> blurred_;   // the lights out of focus: the glass itself
  std::vector<uint32_t> clearer_;   // the lights nearly in focus: through a wiped trail
  std::vector<uint32_t> sharp_;     // small bright points: what a drop refracts
  std::vector<float> wipedAt_;      // per pixel: FX time a drop last wiped it
  // A grid of cells a drop wide for finding touching drops without a search of all pairs.
  int gridColumns_ = 0, gridRows_ = 0;
  std::vector<int> cellStart_;
  std::vector<int> cellFill_;
  std::vector<int> cellDrops_;
};

}  // namespace kestrel
