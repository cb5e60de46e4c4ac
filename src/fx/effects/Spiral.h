// Spiral: four soft logarithmic arms of gradient colour winding into a glowing centre,
// turning slowly while their winding loosens and tightens and a fainter counter-spiral
// ripples through them. The arms differ in hue far more than in brightness, so however it
// turns no point on the screen flickers. A faster speed turns it faster.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/effects/PixelFX.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildSpiral(platform::Engine& engine, platform::GameObject& slot);

class SpiralFX : public platform::ComponentOf<SpiralFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "SpiralFX";

  SpiralFX() = default;
  // The tables are derived state: a copy works out its own at its Awake.
  SpiralFX(const SpiralFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  void BuildPalette(float hueCentre);

  // Where a pixel is seen from the centre, and the light that does not change.
  struct Polar {
    float logRadius;  // natural log of the distance, in screen widths
    float shade;      // brightness: a soft vignette and glow
    float detail;     // 1 where the arms show, down to 0 at the centre where they crowd
    uint16_t angle;   // a whole turn = 65536
  };
  std::vector<Polar> polar_;
  // One colour period, rebuilt when the hues have drifted by a visible step.
  std::vector<uint32_t> palette_;
  uint32_t meanColour_ = 0;
  float paletteHue_ = -1.0f;  // the hue it was built for, radians; none yet
};

}  // namespace kestrel
