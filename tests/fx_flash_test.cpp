// No FX may flash: each one, played at speeds 1, 5 and 10 for ten seconds of FX time, keeps
// to three flashes or fewer in every second.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"
#include "fx/FlashCheck.h"

namespace kestrel {
namespace {

using testing::AppHarness;

// The FX that draw themselves into a live texture so far.
const char* const kLiveFX[] = {"Plasma"};

TEST(FxFlashTest, NoFXFlashesMoreThanThreeTimesASecondAtAnySpeed) {
  for (const char* name : kLiveFX) {
    for (int speed : {1, 5, 10}) {
      SCOPED_TRACE(std::string(name) + " at speed " + std::to_string(speed));
      AppHarness h;
      h.OpenGallery();
      h.Tap(std::string("Section/") + name);
      h.Tap("StartButton");
      h.player().speed = speed;
      auto* raw = h.Find(std::string("FX/") + name)->GetComponent<platform::RawImage>();
      ASSERT_NE(raw, nullptr);
      const platform::Texture& texture = *raw->texture();
      FlashCounter counter(texture.width, texture.height, 60);
      for (int frame = 0; frame < 600; ++frame) {
        h.Step();
        texture.redraw();
        ASSERT_EQ(counter.AddFrame(texture.pixels), FrameStatus::kAdded);
      }
      const FlashReport report = counter.Report();
      EXPECT_EQ(report.frames, 600);
      EXPECT_TRUE(report.Passes()) << report.general.flashes << " general and " << report.red.flashes
                                   << " red flashes in the worst second";
    }
  }
}

}  // namespace
}  // namespace kestrel
