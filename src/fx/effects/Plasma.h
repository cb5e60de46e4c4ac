// Plasma: slow, soft fields of colour flowing into each other, drawn pixel by pixel at a
// quarter of the screen's resolution and scaled up. It flows faster as the speed rises.
#pragma once

#include <memory>

#include "platform/Assets.h"
#include "platform/Component.h"

namespace kestrel {

class PlasmaFX : public platform::ComponentOf<PlasmaFX> {
 public:
  static constexpr std::string_view kTypeName = "PlasmaFX";
  // The resolution it draws at; the renderer scales it to its rectangle.
  int width = 270;
  int height = 480;

  void Awake() override;
  void Update() override;
  // A copy draws into a texture of its own.
  PlasmaFX(const PlasmaFX& other) : ComponentOf(other), width(other.width), height(other.height) {}
  PlasmaFX() = default;

 private:
  // Draws the current flow into the texture, once per change of flow.
  void Draw();
  std::shared_ptr<platform::Texture> texture_;
  double flow_ = 0;
  double drawnFlow_ = -1;
};

}  // namespace kestrel
