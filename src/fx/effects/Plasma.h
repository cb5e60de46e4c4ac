// Plasma: slow, soft fields of colour flowing into each other. It flows faster as the
// speed rises.
#pragma once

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

 protected:
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;
};

}  // namespace kestrel
