// An FX that has ended lets go of everything it built, and is built afresh when it is played
// again: the second play is the first one over again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_harness.h"
#include "fx/effects/Collection.h"
#include "platform/core/Dump.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"

namespace kestrel {
namespace {

using platform::GameObject;
using testing::AppHarness;

// Plays the FX from the gallery for `seconds` and dumps its slot.
nlohmann::json PlayFor(AppHarness& h, const std::string& fx, double seconds) {
  h.Tap(fx);
  h.Tap("StartButton");
  h.RunFor(seconds);
  GameObject* slot = h.Find("FX/" + fx);
  if (!slot) {
    ADD_FAILURE() << "no slot FX/" << fx;
    return {};
  }
  return platform::DumpObject(*slot, platform::kLogicalScreen.y);
}

// Plasma paints a live texture; Confetti puts a physics world on the slot itself.
class FxReleaseTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FxReleaseTest, AnEndedFxIsLetGoAndPlaysTheSameWhenPlayedAgain) {
  const std::string fx = GetParam();
  AppHarness h;
  h.OpenGallery();
  const nlohmann::json first = PlayFor(h, fx, 2);
  ASSERT_GT(h.Find("FX/" + fx)->childCount() + h.Find("FX/" + fx)->components().size(), 1u);
  std::vector<std::weak_ptr<const platform::Texture>> textures;
  std::vector<platform::RawImage*> images;
  h.Find("FX/" + fx)->GetComponentsInSubtree(images);
  for (platform::RawImage* image : images) textures.emplace_back(image->texture());

  h.RunFor(30 + 4.5);
  h.Tap("BackButton");
  h.Step();
  GameObject* slot = h.Find("FX/" + fx);
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(slot->activeSelf());
  EXPECT_EQ(slot->childCount(), 0u);
  ASSERT_EQ(slot->components().size(), 1u);
  EXPECT_EQ(slot->components()[0]->TypeName(), "FxContent");
  for (const auto& texture : textures) EXPECT_TRUE(texture.expired()) << "a texture is still held";
  // The slots keep the collection's order, which the gallery's button IDs follow.
  GameObject* holder = slot->parent();
  ASSERT_EQ(holder->childCount(), FxCollection().size());
  for (size_t i = 0; i < holder->childCount(); ++i)
    EXPECT_EQ(holder->GetChild(i)->name, FxCollection()[i].name);

  EXPECT_EQ(PlayFor(h, fx, 2), first);
}

INSTANTIATE_TEST_SUITE_P(PaintedAndPhysical, FxReleaseTest,
                         ::testing::Values("Plasma", "Confetti"));

}  // namespace
}  // namespace kestrel
