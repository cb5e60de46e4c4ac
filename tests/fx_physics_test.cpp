// The FX made of Box2D bodies and the world they live in: the bodies move only while their
// FX plays with the gallery hidden, a stalled frame cannot make a world run away, an FX keeps
// the same bodies (and keeps them on the board) however long it plays, and a world whose
// object is destroyed stops stepping.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app_harness.h"
#include "fx/FxPlayback.h"
#include "platform/core/Clock.h"
#include "platform/services/PhysicsWorld.h"

namespace kestrel {
namespace {

using platform::PhysicsWorld;
using testing::AppHarness;

// The visible world of every one of these FX: 5.4 m wide, 9.6 m tall, origin bottom left.
constexpr float kWorldWidth = 5.4f;
constexpr float kWorldHeight = 9.6f;

std::vector<b2Vec2> MovingBodies(PhysicsWorld& world) {
  std::vector<b2Vec2> positions;
  for (b2Body* body = world.world().GetBodyList(); body; body = body->GetNext()) {
    if (body->GetType() == b2_dynamicBody && body->IsEnabled())
      positions.push_back(body->GetPosition());
  }
  return positions;
}

bool SamePlaces(const std::vector<b2Vec2>& a, const std::vector<b2Vec2>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  }
  return true;
}

class PhysicsFXTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Chooses the FX, with the duration off so that it plays for as long as a test runs.
  void Choose() {
    h.OpenGallery();
    h.Tap(GetParam());
    for (int i = 0; i < 3; ++i) h.Tap("TimeButton");  // 30 -> 60 -> 120 -> off
  }
  // The FX's world, which exists once the FX has first played.
  PhysicsWorld* FindWorld() {
    return h.Find(std::string("FX/") + GetParam())->GetComponent<PhysicsWorld>();
  }
  void Play(int speed) {
    Choose();
    h.Tap("StartButton");
    world = FindWorld();
    ASSERT_NE(world, nullptr);
    world->gameObject().GetComponentInParent<FxPlayback>()->speed = speed;
  }
  AppHarness h;
  PhysicsWorld* world = nullptr;
};

TEST_P(PhysicsFXTest, BodiesMoveOnlyWhileTheFXPlaysWithTheGalleryHidden) {
  Choose();
  h.RunFor(1);
  EXPECT_EQ(FindWorld(), nullptr) << "the tutorial shows: the FX is built only when it first plays";

  h.Tap("StartButton");
  world = FindWorld();
  ASSERT_NE(world, nullptr);
  const auto started = MovingBodies(*world);
  ASSERT_FALSE(started.empty());
  h.RunFor(1);
  EXPECT_FALSE(SamePlaces(MovingBodies(*world), started))
      << "bodies stood still while the FX played";

  h.galleries().EnableGallery(0);  // the gallery over the playing FX pauses the simulation
  const auto paused = MovingBodies(*world);
  const long stepsWhenPaused = world->stepsTaken();
  h.RunFor(1);
  EXPECT_EQ(world->stepsTaken(), stepsWhenPaused);
  EXPECT_TRUE(SamePlaces(MovingBodies(*world), paused)) << "bodies moved behind the gallery";

  h.galleries().DisableGallery();
  h.RunFor(0.5);
  EXPECT_FALSE(SamePlaces(MovingBodies(*world), paused))
      << "bodies did not move on once the gallery hid";
}

TEST_P(PhysicsFXTest, AStalledFrameTakesNoMoreThanTheCapOfSteps) {
  Play(10);
  h.RunFor(1);
  const long before = world->stepsTaken();
  h.host->fixedClock()->StallNextFrame(5.0);
  h.Step();
  EXPECT_EQ(world->stepsTaken() - before, PhysicsWorld::kMostStepsAFrame);
  // The time the cap dropped is gone: the next ordinary frame is back to its share, 1/60 s
  // at twice real time, 4 steps (3 when rounding leaves the remainder a hair short).
  const long afterStall = world->stepsTaken();
  h.Step();
  EXPECT_GE(world->stepsTaken() - afterStall, 3);
  EXPECT_LE(world->stepsTaken() - afterStall, 4);
  for (const b2Vec2& at : MovingBodies(*world))
    ASSERT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
}

TEST_P(PhysicsFXTest, AnFXKeepsItsBodiesOnTheBoardOverALongRunAtTopSpeed) {
  Play(10);
  h.RunFor(2);
  const int bodies = world->world().GetBodyCount();
  h.RunFor(120);
  EXPECT_EQ(world->world().GetBodyCount(), bodies) << "bodies are recycled, never added";
  const auto moving = MovingBodies(*world);
  int inSight = 0;
  for (const b2Vec2& at : moving) {
    // Below the bottom edge bubbles wait to rise and confetti falls away; nothing strays far.
    EXPECT_TRUE(at.x >= -0.2f && at.x <= kWorldWidth + 0.2f && at.y > -7 && at.y < kWorldHeight + 2)
        << "a body strayed to (" << at.x << ", " << at.y << ")";
    if (at.y >= 0 && at.y <= kWorldHeight) ++inSight;
  }
  EXPECT_GT(inSight, static_cast<int>(moving.size()) / 3)
      << "most bodies have left the screen for good";
}

INSTANTIATE_TEST_SUITE_P(BodyFX, PhysicsFXTest, ::testing::Values("Bubbles", "Confetti", "Vortex"));

TEST(PhysicsWorldTest, ADestroyedWorldStopsSteppingWhileItsCopySteps) {
  AppHarness h;
  h.OpenGallery();  // past the scene load, which would take these objects with it
  h.engine().physics().autoSimulation = true;
  auto& original = h.engine().CreateObject("World");
  auto& world = original.AddComponent<PhysicsWorld>();
  auto steps = std::make_shared<int>(0);
  world.beforeStep = [steps](double) { ++*steps; };
  auto* copied = h.engine().Instantiate(original, nullptr).GetComponent<PhysicsWorld>();
  ASSERT_NE(copied, nullptr);
  h.RunFor(0.5);
  ASSERT_GT(*steps, 0);
  const long copySteps = copied->stepsTaken();
  EXPECT_GT(copySteps, 0);

  h.engine().Destroy(original);
  h.Step();
  const int stepsAtDestruction = *steps;
  h.RunFor(0.5);
  EXPECT_EQ(*steps, stepsAtDestruction) << "the destroyed world still steps";
  EXPECT_GT(copied->stepsTaken(), copySteps) << "the copy stopped with the original";
}

}  // namespace
}  // namespace kestrel
