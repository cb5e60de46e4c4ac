// Plasma: slow, soft fields of colour flowing into each other. It flows faster as the
// speed rises.
#pragma once

#include <array>
#include <vector>

#include "fx/effects/PixelFX.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildPlasma(platform::Engine& engine, platform::GameObject& slot);

class PlasmaFX : public platform::ComponentOf<PlasmaFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "PlasmaFX";
  void Awake() override;

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  // The field is a sum of four waves; each is split by the angle-sum identities into
  // parts that depend on one coordinate or on none, worked out once, so that a pixel costs
  // a few multiplications and a palette look-up instead of seven sines.
  std::vector<float> ringSin_, ringCos_;  // of the distance from the ring's centre, per pixel
  std::vector<float> column_, diagonalSin_, diagonalCos_;  // per column, scratch for one paint
  static constexpr int kPaletteSize = 1024;
  std::array<uint32_t, kPaletteSize> palette_{};
};

}  // namespace kestrel
