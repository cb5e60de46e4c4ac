// The FX built from layers of user-interface objects: their scrolled strips move faster at
// speed 10 than at speed 1, their gradients sit on graphics, and the pond's rain falls
// faster as the speed rises.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_harness.h"
#include "fx/APPManager.h"
#include "fx/FxPlayback.h"
#include "fx/TextMove.h"
#include "fx/UIGradient.h"
#include "fx/effects/Collection.h"
#include "fx_params.h"
#include "platform/ui/Material.h"
#include "platform/ui/Ui.h"

namespace kestrel {
namespace {

using testing::AppHarness;

constexpr double kWatchSeconds = 2.0;

// Plays the FX at a speed, as its button in the gallery would, and gives back its slot.
platform::GameObject* Play(AppHarness& h, const std::string& name, int speed) {
  h.OpenGallery();
  const int id = FxButtonId(name);
  EXPECT_NE(id, 0) << name;
  APPManager& player = h.player();
  player.SetButton(id);
  player.StartFX();
  platform::GameObject* slot = h.Find("FX/" + name);
  if (slot) slot->GetComponentInParent<FxPlayback>()->speed = speed;
  h.Step();
  return slot;
}

// How far the first scrolled strip's texture moves over the watch, in texture widths.
float StripTravel(const std::string& name, int speed) {
  AppHarness h;
  platform::GameObject* slot = Play(h, name, speed);
  std::vector<platform::MaterialRenderer*> strips;
  slot->GetComponentsInSubtree(strips);
  if (strips.empty()) return 0;
  h.Step();
  const float before = strips.front()->shownMaterial().GetTextureOffset(platform::kMainTexture).x;
  h.RunFor(kWatchSeconds);
  return strips.front()->shownMaterial().GetTextureOffset(platform::kMainTexture).x - before;
}

class LayeredFxTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LayeredFxTest, StripsScrollTenTimesFasterAtSpeedTenThanAtOne) {
  const float slow = StripTravel(GetParam(), 1);
  const float fast = StripTravel(GetParam(), 10);
  ASSERT_GT(slow, 0.5f * kWatchSeconds) << "the strips barely move at speed 1";
  EXPECT_NEAR(fast / slow, 10.0f, 0.5f);
}

TEST_P(LayeredFxTest, EveryStripHasItsTextMoveAndEveryGradientTintsAGraphic) {
  AppHarness h;
  platform::GameObject* slot = Play(h, GetParam(), 5);
  std::vector<platform::MaterialRenderer*> strips;
  slot->GetComponentsInSubtree(strips);
  EXPECT_FALSE(strips.empty());
  for (const auto* strip : strips) EXPECT_NE(strip->gameObject().GetComponent<TextMove>(), nullptr);
  std::vector<UIGradient*> gradients;
  slot->GetComponentsInSubtree(gradients);
  EXPECT_FALSE(gradients.empty());
  for (const auto* gradient : gradients) {
    EXPECT_NE(gradient->gameObject().GetComponent<platform::Graphic>(), nullptr)
        << gradient->gameObject().Path() << " has a gradient but nothing for it to tint";
  }
}

INSTANTIATE_TEST_SUITE_P(UiFX, LayeredFxTest, ::testing::Values("Wave Strip", "Aurora"));

// Drops seen over the same real time; each lives a few FX seconds.
size_t DropsSeen(int speed) {
  AppHarness h;
  platform::GameObject* pond = Play(h, "Ripples", speed);
  if (!pond) return 0;
  for (int frame = 0; frame < 60 * 4; ++frame) h.Step();
  return testing::CountOf(*pond, "drops fallen").count;
}

TEST(RipplesTest, RainFallsFasterAtSpeedTen) {
  const size_t slow = DropsSeen(1);
  const size_t fast = DropsSeen(10);
  EXPECT_GE(slow, 1u);
  EXPECT_GT(fast, 4 * slow);
}

}  // namespace
}  // namespace kestrel
