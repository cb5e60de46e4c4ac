// Metaballs: a swarm of small balls drifting over near-black, drawn only as glowing neon
// contour lines of their joint field (cyan, violet and lime rings nested inside each
// other) that bulge toward each other, merge and split as the balls pass. The speed sets
// how fast they drift: a slow float at 1, a brisk swirl at 10.
#pragma once

#include <vector>

#include "fx/effects/PixelFX.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildMetaballs(platform::Engine& engine, platform::GameObject& slot);

class MetaballsFX : public platform::ComponentOf<MetaballsFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "MetaballsFX";

  MetaballsFX();

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // One ball; lengths are shares of the width, rates per FX second.
  struct Ball {
    float radius;               // reach of its field
    float startX, startY;       // where it was at FX time 0
    float driftX, driftY;       // its steady drift
    float weave;                // how far it weaves across its drift
    float weaveRate, weavePhase;
    float breatheRate, breathePhase;  // its slow swelling and shrinking
  };

  void AddBall(const Ball& ball, float time);

  std::vector<Ball> balls_;
  std::vector<float> field_;  // the balls' field per pixel, scratch for one paint
};

}  // namespace kestrel
