// Every FX goes faster as the speed rises: played headless at speed 1 and at speed 10 for
// the same second, the screen changes clearly more from frame to frame at 10. (At least
// half as much again: an FX that ignored the speed would change the same at both.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fx/effects/Collection.h"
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

}  // namespace
}  // namespace kestrel
