// No FX may flash: each one in the collection, played at speeds 1, 5 and 10 for ten seconds
// and drawn as a user sees it, keeps to three flashes or fewer in every second. A strobing
// fixture, played the same way, must fail, so that the check is known to see flashes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cli/FlashReport.h"
#include "fx/effects/Collection.h"
#include "fx_params.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Ui.h"

namespace kestrel {
namespace {

// Turns its full-screen image from black to white and back `hertz` times a second.
class StrobeFixture : public platform::ComponentOf<StrobeFixture> {
 public:
  static constexpr std::string_view kTypeName = "StrobeFixture";
  static inline double hertz = 10;
  void Update() override {
    const bool white = static_cast<long>(engine().time() * hertz * 2) % 2 == 1;
    GetComponent<platform::Image>()->SetColor(white ? platform::Color::White()
                                                    : platform::Color::Black());
  }
};

void BuildStrobe(platform::Engine& /*engine*/, platform::GameObject& slot) {
  slot.AddComponent<platform::Image>().raycastTarget = false;
  slot.AddComponent<StrobeFixture>();
}

class FxFlashTest : public ::testing::TestWithParam<FxEntry> {};

TEST_P(FxFlashTest, FlashesAtMostThreeTimesInAnySecondAtSpeeds1To10) {
  const cli::FlashCheckSetup setup;
  for (int speed : setup.speeds) {
    const cli::FlashRun run = cli::CheckFlashes(GetParam(), speed, setup);
    SCOPED_TRACE(run.fx + " at speed " + std::to_string(speed));
    ASSERT_TRUE(run.report) << run.report.problem();
    const FlashReport& report = *run.report;
    EXPECT_EQ(report.frames, 600);
    EXPECT_TRUE(report.Passes()) << report.general.flashes << " general and " << report.red.flashes
                                 << " red flashes in the worst second, from "
                                 << report.general.startSeconds << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFX, FxFlashTest, testing::EveryFX(), testing::FxTestName);

TEST(FxFlashCheckTest, EveryFXOfTheCollectionIsFoundByNameAndButton) {
  int id = 1;
  for (const FxEntry& fx : FxCollection()) {
    EXPECT_EQ(FindFX(fx.name), &fx) << fx.name;
    EXPECT_EQ(FxButtonId(fx.name), id++) << fx.name;
  }
  EXPECT_EQ(FxButtonId("No such FX"), 0);
}

TEST(FxFlashCheckTest, AStrobingFixtureFailsAndTheTableSaysSo) {
  const FxEntry strobe{.name = "Strobe fixture", .build = BuildStrobe};
  cli::FlashCheckSetup setup;
  setup.speeds = {5};
  StrobeFixture::hertz = 10;
  const cli::FlashRun fast = cli::CheckFlashes(strobe, 5, setup);
  ASSERT_TRUE(fast.report) << fast.report.problem();
  EXPECT_GE(fast.report->general.flashes, 9);
  EXPECT_FALSE(fast.Passes());
  StrobeFixture::hertz = 2;
  const cli::FlashRun slow = cli::CheckFlashes(strobe, 5, setup);
  EXPECT_TRUE(slow.Passes()) << (slow.report ? slow.report->general.flashes : -1);

  const std::string table = cli::FlashTable({fast});
  EXPECT_NE(table.find("Strobe fixture"), std::string::npos) << table;
  EXPECT_NE(table.find("FAIL"), std::string::npos) << table;
  EXPECT_NE(table.find("1 FX fail."), std::string::npos) << table;
}

}  // namespace
}  // namespace kestrel
