// Bubbles: soap bubbles of many sizes rise through deep aqua water, jostling one another and
// bouncing off the sides as they wobble up; each leaves through the top and comes back from
// the bottom. Their rims shimmer with thin-film colours and each carries a small highlight.
// Sometimes a stream of small bubbles rises from a vent that wanders along the floor.
// The bubbles are Box2D bodies; the speed sets how fast the simulation runs, from a slow
// float at 1 to a brisk rise at 10.
#pragma once

#include <box2d/box2d.h>

#include <array>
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
void BuildBubbles(platform::Engine& engine, platform::GameObject& slot);

class BubblesFX : public platform::ComponentOf<BubblesFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "BubblesFX";

  BubblesFX() = default;
  // A copy fills its own world with bubbles when it wakes.
  BubblesFX(const BubblesFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Bubble {
    b2Body* body = nullptr;
    float radius = 0;
    float swayPhase = 0;    // of the sideways zig-zag every rising bubble makes
    float wobblePhase = 0;  // of the change in its outline
    float filmPhase = 0;    // where its thin-film colours start
  };

  void Place(Bubble& bubble, float bottom, float top);
  void Push(double step);

  platform::PhysicsWorld* world_ = nullptr;
  std::vector<Bubble> bubbles_;
  std::mt19937 random_{0xB0BB1E5u};
  double simulated_ = 0;  // simulated seconds, for the forces that change over time
  std::vector<Colour> water_;  // the background colour of each row
  std::array<Colour, 256> film_{};  // thin-film colours, thinnest first
};

}  // namespace kestrel
