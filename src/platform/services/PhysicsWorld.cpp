#include "platform/services/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

namespace kestrel::platform {

namespace {
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
}  // namespace

PhysicsWorld::PhysicsWorld() : world_(std::make_unique<b2World>(b2Vec2(0.0f, -9.8f))) {}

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
  // The frame's simulated time goes in equal steps of at most kStep, so that every frame
  // moves the bodies: at a slow time scale whole steps would fall on every other frame and
  // the motion would judder.
  const double simulated = std::min(scaled, kStep * kMostStepsAFrame);
  const int steps = std::max(1, static_cast<int>(std::ceil(simulated / kStep - 1e-9)));
  const double step = simulated / steps;
  for (int i = 0; i < steps; ++i) {
    if (beforeStep) beforeStep(step);
    world_->Step(static_cast<float>(step), kVelocityIterations, kPositionIterations);
    ++steps_;
  }
}

}  // namespace kestrel::platform
