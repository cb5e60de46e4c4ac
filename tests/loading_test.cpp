// The loading screen's timeline on the fixed clock: "MENU" after a second, hidden after
// six, its background from the stored theme, its slider fed by the frame time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/Loading.h"
#include "app_harness.h"
#include "contrast.h"

namespace kestrel {
namespace {

using platform::Color;
using testing::AppHarness;
using testing::Contrast;

// The component of that kind at `path`; a failure, and a stand-in, when there is none.
template <class T>
T& Part(AppHarness& h, const std::string& path) {
  platform::GameObject* o = h.Find(path);
  if (T* part = o ? o->GetComponent<T>() : nullptr) return *part;
  ADD_FAILURE() << "no " << T::kTypeName << " at " << path;
  // Returned after the failure is recorded, so the caller always gets a valid reference and the
  // test can go on. There is one per component type, shared by later calls.
  static T standIn;
  return standIn;
}
Loading& Screen(AppHarness& h) {
  return Part<Loading>(h, "LoadingCanvas");
}

// The first Step is the frame at time 0, so 0.95 and 0.05 more seconds land exactly on 1.0. Each
// deadline is checked 0.05 s before and then at the moment itself: MENU at 1 s, hidden at 6 s.
TEST(LoadingTest, MenuAfterOneSecondAndHiddenAfterSix) {
  AppHarness h;
  h.Step();
  EXPECT_EQ(Screen(h).timer, 7) << "set right after the routine's first check";
  EXPECT_EQ(Part<platform::Text>(h, "LoadingCanvas/Title").text(), "Kestrel");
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
  // Must be set before the first Step, since the routine makes its first check of the timer in
  // that frame. With the count skipped, MENU comes at once and only the five seconds up to hiding
  // remain.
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
    // An empty optional leaves DARK out of the preferences altogether, which is a different case
    // from a stored 0. Only 1 selects black; 7 falls back to white.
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
    // Preferences go into the options because the harness builds the app from them.
    if (c.dark) options.prefs["DARK"] = *c.dark;
    AppHarness h(options);
    h.Step();
    EXPECT_EQ(Part<platform::Image>(h, "LoadingCanvas").color(), c.expected) << c.what;
  }
}

TEST(LoadingTest, TheBackgroundHoldsInEveryFrameUntilTheScreenIsHiddenAndTheNameReadsOnIt) {
  struct {
    const char* what;
    std::optional<int> dark;
    Color expected;
  } const cases[] = {
      // The theme switcher comes up meanwhile and stores the dark theme: the screen stays white.
      {"first launch", std::nullopt, Color::White()},
      {"dark stored", 1, Color::Black()},
  };
  for (const auto& c : cases) {
    AppHarness::Options options;
    if (c.dark) options.prefs["DARK"] = *c.dark;
    AppHarness h(options);
    const platform::Image& background = Part<platform::Image>(h, "LoadingCanvas");
    const platform::Text& name = Part<platform::Text>(h, "LoadingCanvas/Title");
    // Checks after every single frame, so even a one-frame flash of the other colour fails. The
    // loop ends with the frame that hides the screen.
    for (h.Step(); h.IsActive("LoadingCanvas"); h.Step()) {
      ASSERT_EQ(background.color(), c.expected) << c.what << ", frame " << h.engine().frameCount();
    }
    EXPECT_EQ(h.engine().time(), 6.0) << c.what << ": until the screen is hidden";
    // The name is a 64 px bold title: 3:1 is enough.
    EXPECT_GE(Contrast(name.color(), c.expected), 3) << c.what;
  }
}

TEST(LoadingTest, TheSliderTakesTheFrameTimeModuloAMinute) {
  AppHarness h;
  h.Step();
  // The first frame may already have added something, so the test compares the difference, not the
  // total.
  const float before = Screen(h).currentTime;
  // Stretches only the next frame, so it has to come right before the Step. 61.5 modulo 60 leaves
  // 1.5.
  h.host->fixedClock()->StallNextFrame(61.5);
  h.Step();
  EXPECT_NEAR(Screen(h).currentTime - before, 1.5, 1e-4) << "a 61.5 s frame adds 1.5 s";
  const platform::Slider& slider = Part<platform::Slider>(h, "LoadingCanvas/Slider");
  EXPECT_FLOAT_EQ(slider.value(), Screen(h).currentTime);
  h.RunFor(10);
  // The time added up has reached the slider's maximum by now, and the value stops there instead
  // of following it further.
  EXPECT_FLOAT_EQ(slider.value(), slider.maxValue) << "the slider holds its own range";
}

}  // namespace
}  // namespace kestrel
