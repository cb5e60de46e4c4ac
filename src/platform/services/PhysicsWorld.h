// A Box2D world that belongs to one object: an FX with bodies that fall, bounce and collide.
// It steps in the engine's physics phase, in equal steps of at most 1/120 s of simulated
// time a frame, only while the simulation is not paused (the gallery pauses it while shown)
// and its object is active in the hierarchy. Positions are in metres; the owner maps them
// to its rectangle. It never steps more than a few times a frame, so a stalled frame cannot
// make it spiral (the simulation then falls behind the clock instead).
#pragma once

#include <box2d/box2d.h>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/core/Component.h"

namespace kestrel::platform {

class PhysicsWorld : public ComponentOf<PhysicsWorld> {
 public:
  static constexpr std::string_view kTypeName = "PhysicsWorld";
  static constexpr double kStep = 1.0 / 120.0;  // the longest step
  static constexpr int kMostStepsAFrame = 8;

  PhysicsWorld();
  // A copy starts with an empty world of the same gravity: bodies belong to their builder.
  PhysicsWorld(const PhysicsWorld& other);
  ~PhysicsWorld() override;

  b2World& world() { return *world_; }
  // Simulated seconds per real second (an FX sets it from the speed every frame).
  double timeScale = 1.0;
  // Called before every step with its length, to push bodies along.
  std::function<void(double)> beforeStep;
  // Steps taken since it was made.
  long stepsTaken() const { return steps_; }

  void Awake() override;
  void OnDestroy() override;

 private:
  void Advance(double deltaTime);
  std::unique_ptr<b2World> world_;
  long steps_ = 0;
  int stepper_ = 0;
};

}  // namespace kestrel::platform
