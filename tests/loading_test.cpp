// The loading screen's timeline on the fixed clock: "MENU" after a second, hidden after
// six, its background from the stored theme, its slider fed by the frame time.
#include <gtest/gtest.h>

#include "app/Loading.h"
#include "app_harness.h"

namespace kestrel {
namespace {

using platform::Color;
using testing::AppHarness;

Loading& Screen(AppHarness& h) { return *h.Find("LoadingCanvas")->GetComponent<Loading>(); }

TEST(LoadingTest, MenuAfterOneSecondAndHiddenAfterSix) {
  AppHarness h;
  h.Step();
  EXPECT_EQ(Screen(h).timer, 7) << "set right after the routine's first check";
  EXPECT_EQ(h.Find("LoadingCanvas/Title")->GetComponent<platform::Text>()->text(), "Kestrel");
  EXPECT_EQ(h.app().State, "SPLASH");
  h.RunFor(0.95);
  EXPECT_EQ(h.app().State, "SPLASH");
  h.RunFor(0.05);
  EXPECT_EQ(h.engine().time(), 1.0);
  EXPECT_EQ(h.app().State, "MENU");
  EXPECT_EQ(Screen(h).timer, 8);
  h.RunFor(4.95);
  EXPECT_TRUE(h.IsActive("LoadingCanvas"));
  h.RunFor(0.05);
  EXPECT_FALSE(h.IsActive("LoadingCanvas")) << "hidden six seconds after launch";
  h.RunFor(3);
  EXPECT_EQ(h.app().State, "GALLERY") << "the gallery sets its own state later";
}

TEST(LoadingTest, AStartValueOfFiveOrMoreSkipsTheCountAndHidesAfterFive) {
  AppHarness h;
  Screen(h).timer = 5;
  h.Step();
  EXPECT_EQ(h.app().State, "MENU");
  h.RunFor(4.95);
  EXPECT_TRUE(h.IsActive("LoadingCanvas"));
  h.RunFor(0.05);
  EXPECT_FALSE(h.IsActive("LoadingCanvas"));
}

TEST(LoadingTest, TheBackgroundFollowsTheStoredTheme) {
  struct {
    const char* what;
    std::optional<int> dark;
    Color expected;
  } const cases[] = {
      {"first launch, no theme stored yet", std::nullopt, Color::White()},
      {"dark stored", 1, Color::Black()},
      {"light stored", 0, Color::White()},
      {"an unknown stored value", 7, Color::White()},
  };
  for (const auto& c : cases) {
    AppHarness::Options options;
    if (c.dark) options.prefs["DARK"] = *c.dark;
    AppHarness h(options);
    h.Step();
    EXPECT_EQ(h.Find("LoadingCanvas")->GetComponent<platform::Image>()->color(), c.expected) << c.what;
  }
}

TEST(LoadingTest, TheSliderTakesTheFrameTimeModuloAMinute) {
  AppHarness h;
  h.Step();
  const float before = Screen(h).currentTime;
  h.host->fixedClock()->StallNextFrame(61.5);
  h.Step();
  EXPECT_NEAR(Screen(h).currentTime - before, 1.5, 1e-4) << "a 61.5 s frame adds 1.5 s";
  auto* slider = h.Find("LoadingCanvas/Slider")->GetComponent<platform::Slider>();
  EXPECT_FLOAT_EQ(slider->value(), Screen(h).currentTime);
  h.RunFor(10);
  EXPECT_FLOAT_EQ(slider->value(), slider->maxValue) << "the slider holds its own range";
}

}  // namespace
}  // namespace kestrel
