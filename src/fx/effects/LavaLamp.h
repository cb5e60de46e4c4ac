// Lava Lamp: warm wax blobs rise from a molten pool at the bottom of a glowing lamp, stretch
// as they move, merge when they meet and sink back down. The speed sets how fast the wax
// travels: a slow drift at 1, a lively churn at 10.
#pragma once

#include <vector>

#include "fx/effects/PixelFX.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildLavaLamp(platform::Engine& engine, platform::GameObject& slot);

class LavaLampFX : public platform::ComponentOf<LavaLampFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "LavaLampFX";

  LavaLampFX();

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // One blob of wax. Sizes and positions are shares of the lamp's width and height.
  struct Blob {
    float radius;      // reach of its field, a share of the width
    float column;      // centre of its sideways sway, a share of the width
    float swayReach;   // how far it sways sideways, a share of the width
    float swayRate;    // radians per FX second
    float swayPhase;
    float cycleRate;   // rise-and-sink cycles per FX second
    float cyclePhase;  // in cycles
    uint32_t seed;     // picks how high each of its trips goes
  };

  // Fills `pool_` with the molten wax at the bottom and `field_` with the blobs.
  void BuildField(float time);
  void AddBlob(const Blob& blob, float time);

  std::vector<Blob> blobs_;
  // Wax density per pixel, scratch for one paint: the blobs', and the pool's apart from
  // them, as the pool is lit differently.
  std::vector<float> field_;
  std::vector<float> pool_;
};

}  // namespace kestrel
