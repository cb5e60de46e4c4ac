// Vortex: a whirlpool of glowing beads. They are swept round and drawn in towards the
// centre, bumping and jostling one another as the spiral tightens; at the core each is flung
// out again, so the whirl never empties. Every bead leaves a faint fading trail over a
// deep violet glow that darkens to black at the edges, where faint spiral arms turn with
// the flow. The beads are Box2D bodies; the speed sets how fast the simulation runs, from
// a slow swirl at 1 to a brisk whirl at 10.
#pragma once

#include <box2d/box2d.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "fx/effects/BodyPainting.h"
#include "fx/effects/PixelFX.h"
#include "platform/services/PhysicsWorld.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

// Adds the world and the painter to the slot.
void BuildVortex(platform::Engine& engine, platform::GameObject& slot);

class VortexFX : public platform::ComponentOf<VortexFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "VortexFX";

  VortexFX() = default;
  // A copy fills its own world with beads when it wakes.
  VortexFX(const VortexFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Bead {
    b2Body* body = nullptr;
    float radius = 0;
    float hue = 0;           // its own shift of the palette, 0..1
    bool flung = false;      // on its way out from the core
    float flungTo = 0;       // the radius where it joins the flow again
    b2Vec2 painted{0, 0};    // where it was at the previous paint, in pixels
  };

  void Push(double step);
  void PaintBackground();

  platform::PhysicsWorld* world_ = nullptr;
  std::vector<Bead> beads_;
  std::mt19937 random_{0x5717A1u};
  std::vector<float> trails_;       // red, green, blue light per pixel, fading
  std::vector<float> background_;   // red, green, blue per pixel
  std::vector<uint8_t> armPhase_;   // per pixel: where it lies along the spiral arms
  std::array<float, 256> arm_{};    // the arms' brightness along that phase
  bool firstPaint_ = true;
};

}  // namespace kestrel
