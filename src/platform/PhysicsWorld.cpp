/*
 * Owns a Box2D world and advances it in fixed steps, whatever the frame times. Awake registers a
 * stepper that holds only a Ref, and OnDestroy removes it. In between, Advance banks scaled time
 * and spends it in whole steps.
 */
#include "platform/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "platform/Engine.h"
#include "platform/GameObject.h"

namespace kestrel::platform {

namespace {
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
}  // namespace

PhysicsWorld::PhysicsWorld() : world_(std::make_unique<b2World>(b2Vec2(0.0f, -9.8f))) {}

// The copy starts with an empty world: gravity and time scale carry over, bodies do not.
PhysicsWorld::PhysicsWorld(const PhysicsWorld& other)
    : ComponentOf(other),
      timeScale(other.timeScale),
      world_(std::make_unique<b2World>(other.world_->GetGravity())) {}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::Awake() {
  stepper_ = engine().physics().AddStepper([self = Ref<PhysicsWorld>(this)](double deltaTime) {
    if (PhysicsWorld* w = self.get()) w->Advance(deltaTime);
  });
}

void PhysicsWorld::OnDestroy() {
  if (stepper_ != 0) engine().physics().RemoveStepper(stepper_);
  stepper_ = 0;
}

void PhysicsWorld::Advance(double deltaTime) {
  if (!gameObject().activeInHierarchy()) return;
  const double scaled = deltaTime * timeScale;
  if (!(scaled > 0)) return;  // also refuses NaN
  // The cap limits a frame after a stall to about kMostStepsAFrame steps; time beyond it is lost.
  pending_ = std::min(pending_ + scaled, kStep * kMostStepsAFrame);
  while (pending_ >= kStep) {
    if (beforeStep) beforeStep(kStep);
    world_->Step(static_cast<float>(kStep), kVelocityIterations, kPositionIterations);
    pending_ -= kStep;
    ++steps_;
  }
}

}  // namespace kestrel::platform
