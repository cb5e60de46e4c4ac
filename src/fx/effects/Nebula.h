// Nebula: a deep-space cloud of teal, magenta and gold that slowly churns and reshapes,
// over a field of fixed stars that twinkle gently. The clouds are layers of smooth noise
// read from precomputed tiles, each layer drifting its own way and all of them bent by a
// slower noise so that they swirl instead of sliding. The speed sets how fast the clouds
// drift and change: barely moving at 1, visibly billowing at 10.
#pragma once

#include <memory>
#include <vector>

#include "fx/effects/PixelFX.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildNebula(platform::Engine& engine, platform::GameObject& slot);

class NebulaFX : public platform::ComponentOf<NebulaFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "NebulaFX";

  NebulaFX();

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Star {
    float x, y;     // where it is, shares of the width and height
    float r, g, b;  // its colour at full brightness
    float twinkleRate, twinklePhase;
  };
  struct NoiseTiles;
  // Scratch for one paint: the bend and tint on a coarse grid, the clouds' colour on a
  // grid of every other pixel.
  struct Bend {
    float x, y, tint;
  };

  std::vector<Star> stars_;
  // Made on the first paint (building them takes a few milliseconds) and shared by copies.
  std::shared_ptr<const NoiseTiles> tiles_;
  std::vector<Bend> coarse_;
  std::vector<uint32_t> grid_;
};

}  // namespace kestrel
