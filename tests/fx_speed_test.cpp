// Every FX goes faster as the speed rises: played headless at speed 1 and at speed 10 for
// the same second, the screen changes clearly more from frame to frame at 10. (At least
// half as much again: an FX that ignored the speed would change the same at both.) And an
// FX reads the speed on its holder every frame, clamped to 1 to 10, or plays at 5 without
// one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "fx/FxPlayback.h"
#include "fx/effects/Collection.h"
#include "fx/effects/PixelFX.h"
#include "fx_params.h"
#include "host/FxStage.h"

namespace kestrel {

namespace {

// The mean change of a colour channel between consecutive frames, 0 to 255, over a second
// after the first second of play, in the band between the controls at the top (the pulsing
// dot, the countdown) and those at the bottom, which change at every speed alike. (Frames
// further apart would not do: a scrolled texture that has moved a whole number of its
// widths looks as it did.)
double MeanChange(const FxEntry& fx, int speed) {
  constexpr int kFrames = 60;
  host::StageSetup setup;
  setup.speed = speed;
  auto opened = host::FxStage::Open(fx, setup);
  EXPECT_TRUE(opened.ok()) << opened.problem();
  if (!opened) return 0;
  host::FxStage* stage = opened->get();
  for (int i = 0; i < 60; ++i) stage->Step();
  std::vector<uint32_t> before, after;
  stage->ReadFrame(before);
  const auto width = static_cast<size_t>(stage->width());
  const size_t first = width * static_cast<size_t>(stage->height() / 8);
  const size_t last = width * static_cast<size_t>(stage->height() * 3 / 4);
  double total = 0;
  for (int i = 0; i < kFrames; ++i) {
    stage->Step();
    stage->ReadFrame(after);
    long sum = 0;
    for (size_t p = first; p < last; ++p) {
      for (int shift : {0, 8, 16}) {
        sum += std::abs(static_cast<int>(after[p] >> shift & 0xFFu) -
                        static_cast<int>(before[p] >> shift & 0xFFu));
      }
    }
    total += static_cast<double>(sum) / (3.0 * static_cast<double>(last - first));
    before.swap(after);
  }
  return total / kFrames;
}

class FxSpeedTest : public ::testing::TestWithParam<FxEntry> {};

TEST_P(FxSpeedTest, TheScreenChangesClearlyFasterAtSpeedTenThanAtOne) {
  const double slow = MeanChange(GetParam(), 1);
  const double fast = MeanChange(GetParam(), 10);
  EXPECT_GT(slow, 0.0) << "nothing moves at speed 1";
  EXPECT_GT(fast, 1.5 * slow) << "speed 1: " << slow << ", speed 10: " << fast;
}

INSTANTIATE_TEST_SUITE_P(EveryFX, FxSpeedTest, testing::EveryFX(), testing::FxTestName);

TEST(FxPaceTest, FxTimeRunsAtThePaceOfTheSpeedOnTheHolderAsItIsNow) {
  testing::AppHarness h;
  h.OpenGallery();
  h.Tap("Plasma");
  h.Tap("StartButton");
  platform::GameObject* slot = h.Find("FX/Plasma");
  ASSERT_NE(slot, nullptr);
  const PixelFX* plasma = slot->GetComponent<PixelFX>();
  FxPlayback* playback = slot->GetComponentInParent<FxPlayback>();
  ASSERT_TRUE(plasma && playback);
  struct Case {
    int32_t speed;
    double fxSecondsPerSecond;
  };
  // Each row in turn, on the same FX: a new speed counts from the next frame.
  const Case cases[] = {{5, 1.0}, {10, 2.0}, {1, 0.3}, {7, 1.4}, {42, 2.0}, {0, 0.3}, {-3, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    playback->speed = c.speed;
    const double before = plasma->fxTime();
    h.RunFor(1);
    EXPECT_NEAR(plasma->fxTime() - before, c.fxSecondsPerSecond, 1e-9);
  }
}

TEST(FxPaceTest, AnFxWithoutAHolderAboveItPlaysAtSpeedFive) {
  testing::AppHarness h;
  h.OpenGallery();
  // Built outside the FX screen, it finds no FxPlayback above it when it is made.
  platform::GameObject& stray = h.engine().CreateObject("Stray FX");
  FindFX("Plasma")->build(h.engine(), stray);
  const PixelFX* plasma = stray.GetComponent<PixelFX>();
  ASSERT_NE(plasma, nullptr);
  h.player().speed = 10;
  h.Find("FXScreen/FX")->GetComponent<FxPlayback>()->speed = 10;
  const double before = plasma->fxTime();
  h.RunFor(1);
  EXPECT_NEAR(plasma->fxTime() - before, FxPace(5), 1e-9)
      << "the speed on the FX screen is not its";
}

}  // namespace
}  // namespace kestrel
