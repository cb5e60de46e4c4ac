// Confetti: pieces of coloured paper flutter down through a slow board of round pegs,
// tumbling and flipping as they bounce from peg to peg, and gather in the bins at the
// bottom in little heaps. Every so often the floor of the bins slides open and the heaps
// drop away, and the pieces come back from the top, so there are never more than a fixed
// number. Where the stream comes in wanders slowly, so the heaps grow in different places.
// The pieces are Box2D bodies; the speed sets how fast the simulation runs, from slow
// motion at 1 to a brisk shower at 10.
#pragma once

#include <box2d/box2d.h>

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
void BuildConfetti(platform::Engine& engine, platform::GameObject& slot);

class ConfettiFX : public platform::ComponentOf<ConfettiFX, PixelFX> {
 public:
  static constexpr std::string_view kTypeName = "ConfettiFX";

  ConfettiFX() = default;
  // A copy builds its own board and pieces when it wakes.
  ConfettiFX(const ConfettiFX& other) : ComponentOf(other) {}

  void Awake() override;

 protected:
  void Advance(double dt) override;
  void Paint(uint32_t* pixels, double time, double sinceLastPaint) override;

 private:
  struct Piece {
    b2Body* body = nullptr;
    Colour colour;
    float flip = 0;      // turn about its long axis, radians: how much of its face shows
    float flipRate = 0;  // rad/s while it flies
    float flutterPhase = 0;
  };

  void BuildBoard(b2World& world);
  void Drop(Piece& piece, float y);
  void Push(double step);
  void PaintBoard();

  platform::PhysicsWorld* world_ = nullptr;
  std::vector<Piece> pieces_;
  std::vector<size_t> waiting_;  // pieces off the board, ready to fall again
  std::vector<b2Vec2> pegs_;
  b2Body* floor_ = nullptr;
  std::mt19937 random_{0xC0FF377u};
  double simulated_ = 0;
  double dropCredit_ = 0;       // pieces owed to the stream
  double floorChanged_ = -100;  // simulated time the floor last opened or closed
  std::vector<uint32_t> board_;  // the background with the pegs and bins, painted once
};

}  // namespace kestrel
