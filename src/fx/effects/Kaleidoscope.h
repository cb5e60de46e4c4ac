// Kaleidoscope: eight mirrored segments of stained glass, bands of jewel colours leaded with
// soft dark lines, slowly turning while the glass beneath the mirrors flows and reshapes; the
// corners fade into a soft vignette. A faster speed turns the mirrors and moves the glass
// faster.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/effects/PixelFX.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildKaleidoscope(platform::Engine& engine, platform::GameObject& slot);

class KaleidoscopeFX : public platform::ComponentOf<KaleidoscopeFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "KaleidoscopeFX";

  KaleidoscopeFX() = default;
  // The tables are derived state: a copy works out its own at its Awake.
  KaleidoscopeFX(const KaleidoscopeFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // Where a pixel is seen from the centre; worked out once for the upper half of the
  // screen, since the lower half is the same turned through half a turn.
  struct Polar {
    float radius;    // pixels
    float vignette;  // 1 = untouched, less towards the corners
    uint16_t angle;  // a whole turn = 65536
  };
  std::vector<Polar> polar_;
};

}  // namespace kestrel
