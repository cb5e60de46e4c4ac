// The application manager: start-up, the back key in every state, the ribbon and the
// store and privacy pages.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "app_harness.h"

namespace kestrel {
namespace {

using platform::Key;
using platform::LogLevel;
using testing::AppHarness;

// The harness comes up with the app built but no frame run, so State is still empty. Each Step is
// one frame. The scene load started in the first frame finishes in the second, so checks on
// GalleryManager only make sense after two steps.
TEST(KestrelManagerTest, LaunchClaimsTheInstanceShowsLoadingAndSwitchesToTheMainScene) {
  AppHarness h;
  ASSERT_NE(KestrelManager::Instance, nullptr);
  EXPECT_EQ(h.app().State, "") << "empty until first started";
  EXPECT_TRUE(h.IsActive("LoadingCanvas"));
  EXPECT_EQ(h.engine().activeScene(), 0);

  h.Step();  // first start: background load begins
  EXPECT_EQ(h.app().State, "SPLASH");
  EXPECT_EQ(h.engine().targetFrameRate, 60);
  EXPECT_EQ(h.engine().activeScene(), 0);

  h.Step();  // the load completes on a later frame
  EXPECT_EQ(h.engine().activeScene(), 1);
  EXPECT_NE(GalleryManager::Instance, nullptr);
  EXPECT_EQ(KestrelManager::Instance, &h.app()) << "the manager survives the load";
  EXPECT_TRUE(h.IsActive("LoadingCanvas")) << "the loading canvas survives too";
}

// The first manager keeps the Instance pointer. A later one must give way without overwriting it,
// or callers would be left with a pointer to an object about to go.
TEST(KestrelManagerTest, ASecondManagerDestroysItselfButKeepsTheFirst) {
  AppHarness h;
  h.Step();
  KestrelManager* first = KestrelManager::Instance;
  auto& copyObject = h.engine().CreateObject("SecondManager");
  copyObject.AddComponent<KestrelManager>();
  // The mark is there before any frame has run, so the duplicate check happens inside
  // AddComponent. The object itself leaves with the next Step, which is why Find returns null only
  // after it.
  EXPECT_TRUE(copyObject.markedForDestroy());
  h.Step();
  EXPECT_EQ(KestrelManager::Instance, first);
  EXPECT_EQ(h.Find("SecondManager"), nullptr);
}

// One row of the back key table. Both panels start open in every row, so true means the key left
// that panel alone and false means the key closed it.
struct BackKeyCase {
  const char* state;
  const char* stateAfter;
  bool settingsOpenAfter;
  bool ratePanelOpenAfter;
};

class BackKeyTest : public ::testing::TestWithParam<BackKeyCase> {};

TEST_P(BackKeyTest, LogsTheStateAndActsOnIt) {
  const BackKeyCase& c = GetParam();
  AppHarness h;
  h.OpenGallery();
  // Both panels open, as they would be behind a rating panel opened from the settings.
  h.Find("SettingsMenu")->SetActive(true);
  h.Find("RateUsPanel")->SetActive(true);
  // The field is written directly, not through SetAppStates, which also closes the ribbon for
  // SETTINGS and GALLERY. It also lets the table use strings that no screen sets.
  h.app().State = c.state;

  h.PressBack();

  EXPECT_EQ(h.app().State, c.stateAfter);
  // The warning names the state from before the key acted: the RATEUS row expects "CURRENT STATE:
  // RATEUS" although State is SETTINGS by then.
  EXPECT_TRUE(h.log().Contains(LogLevel::Warning, std::string("CURRENT STATE: ") + c.state));
  EXPECT_EQ(h.IsActive("SettingsMenu"), c.settingsOpenAfter);
  EXPECT_EQ(h.IsActive("RateUsPanel"), c.ratePanelOpenAfter);
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, BackKeyTest,
    ::testing::Values(
        // Only the log line: nothing else changes.
        BackKeyCase{"", "", true, true}, BackKeyCase{"SPLASH", "SPLASH", true, true},
        BackKeyCase{"MENU", "MENU", true, true}, BackKeyCase{"GALLERY", "GALLERY", true, true},
        BackKeyCase{"GAME", "GAME", true, true}, BackKeyCase{"RIBBON", "RIBBON", true, true},
        BackKeyCase{"SOMETHING ELSE", "SOMETHING ELSE", true, true},
        // The settings menu closes and the state is GAME, even with the gallery behind it.
        BackKeyCase{"SETTINGS", "GAME", false, true},
        // Only the rating panel closes; the settings menu stays.
        BackKeyCase{"RATEUS", "SETTINGS", true, false},
        BackKeyCase{"RIBBON_OPEN", "GAME", true, true}),
    [](const ::testing::TestParamInfo<BackKeyCase>& param) {
      // The test framework rejects empty parameter names and names with spaces, so "" becomes
      // Empty and "SOMETHING ELSE" becomes SOMETHINGELSE. Names must stay unique after the
      // stripping: RIBBON and RIBBON_OPEN end up as RIBBON and RIBBONOPEN.
      std::string name = *param.param.state ? param.param.state : "Empty";
      // The cast is needed because isalnum is undefined for negative values, and char may be
      // signed.
      std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
      return name;
    });

// Reaches the states through the real controls instead of setting them, then unwinds one level per
// press: RATEUS to SETTINGS, then SETTINGS to GAME.
TEST(KestrelManagerTest, BackFromRatingThenBackAgainClosesTheSettingsToo) {
  AppHarness h;
  h.OpenGallery();
  h.Tap("SettingsButton");
  EXPECT_EQ(h.app().State, "SETTINGS");
  h.Tap("RateRow");
  EXPECT_EQ(h.app().State, "RATEUS");
  ASSERT_TRUE(h.IsActive("RateUsPanel"));

  h.PressBack();
  EXPECT_EQ(h.app().State, "SETTINGS");
  EXPECT_FALSE(h.IsActive("RateUsPanel"));
  EXPECT_TRUE(h.IsActive("SettingsMenu"));

  // Key::A works as a back key as well, so the second press uses it.
  h.PressBack(Key::A);
  EXPECT_EQ(h.app().State, "GAME");
  EXPECT_FALSE(h.IsActive("SettingsMenu"));
}

TEST(KestrelManagerTest, EscapeAndATogetherCountOnce) {
  AppHarness h;
  h.OpenGallery();
  h.Find("RateUsPanel")->SetActive(true);
  h.Find("SettingsMenu")->SetActive(true);
  h.app().State = "RATEUS";
  // Both keys go down before a single Step, so the manager sees them in the same frame. Handling
  // each would run RATEUS to SETTINGS to GAME in one go.
  h.engine().input().PressKey(Key::Escape);
  h.engine().input().PressKey(Key::A);
  h.Step();
  EXPECT_EQ(h.app().State, "SETTINGS") << "a second press would have closed the settings";
  EXPECT_EQ(h.log().Count(LogLevel::Warning, "CURRENT STATE: RATEUS"), 1u);
}

// The open flag and State are tracked apart: the close button clears open and starts the slide
// out, while State moves on only with the back key.
TEST(KestrelManagerTest, RibbonOpenAndCloseKeepsRibbonOpenStateUntilTheBackKey) {
  AppHarness h;
  h.OpenGallery();
  auto* slide = h.Find("CP_Ribbon")->GetComponent<platform::Tween>();

  h.Tap("TopBGkestrel/MoreGamesButton");
  EXPECT_TRUE(h.app().open);
  EXPECT_EQ(h.app().State, "RIBBON_OPEN");
  h.RunFor(0.5);
  EXPECT_FLOAT_EQ(slide->progress(), 1.0f) << "slid in";

  h.Tap("CP_Ribbon/CloseButton");
  EXPECT_FALSE(h.app().open);
  EXPECT_EQ(h.app().State, "RIBBON_OPEN") << "closing the ribbon leaves the state alone";
  h.RunFor(0.5);
  EXPECT_FLOAT_EQ(slide->progress(), 0.0f) << "slid out";

  h.PressBack();
  EXPECT_TRUE(h.log().Contains(LogLevel::Information, "RIBBON_OPEN"));
  EXPECT_EQ(h.app().State, "GAME");
  // The back key may start the slide-out again on a ribbon that is already out, so a tween still
  // playing is accepted as well as one resting at 0.
  EXPECT_TRUE(slide->playing() || slide->progress() == 0.0f);
}

TEST(KestrelManagerTest, SettingsAndGalleryStatesCloseTheRibbonEvenWhenItIsClosed) {
  for (const char* state : {"SETTINGS", "GALLERY"}) {
    // A fresh app for each state, so that the second one also starts from a ribbon that was really
    // opened.
    AppHarness h;
    h.OpenGallery();
    h.app().OpenRibbon();
    h.RunFor(0.5);
    h.app().SetAppStates(state);
    EXPECT_FALSE(h.app().open) << state;
    EXPECT_EQ(h.app().State, state);
    h.RunFor(0.5);
    EXPECT_FLOAT_EQ(h.Find("CP_Ribbon")->GetComponent<platform::Tween>()->progress(), 0.0f);

    h.app().SetAppStates(state);  // closed already: plays the slide-out again, harmlessly
    EXPECT_FALSE(h.app().open);
  }
  // No frame has run here and the gallery is not loaded, so SetAppStates has to accept a state
  // even before the manager's first start.
  AppHarness h;
  h.app().SetAppStates("RATEUS");
  EXPECT_EQ(h.app().State, "RATEUS");
}

TEST(KestrelManagerTest, RateUsHidesThePanelAndOpensTheStorePageOfThisApp) {
  AppHarness h;
  h.OpenGallery();
  h.Find("RateUsPanel")->SetActive(true);
  h.app().State = "RATEUS";
  // No control calls it: every Rate us opens the one rating dialog, whose own accept
  // button leads to the store page.
  h.app().RateUs();
  EXPECT_FALSE(h.IsActive("RateUsPanel"));
  // RateUs hides the panel but leaves the state, so a back key pressed next would still take the
  // RATEUS path and lead to SETTINGS.
  EXPECT_EQ(h.app().State, "RATEUS");
  ASSERT_EQ(h.device.OpenURLCalls().size(), 1u);
  EXPECT_EQ(h.device.OpenURLCalls()[0].address, "market://details?id=app.kestrel.fx");
  EXPECT_TRUE(h.device.OpenURLCalls()[0].accepted);
}

TEST(KestrelManagerTest, PrivacyPolicyOpensTheConfiguredPage) {
  AppHarness h;
  h.OpenGallery();
  h.Tap("SettingsButton");
  h.Tap("PrivacyRow");
  ASSERT_EQ(h.device.OpenURLCalls().size(), 1u);
  EXPECT_EQ(h.device.OpenURLCalls()[0].address, "https://kestrel.invalid/privacy");
}

TEST(KestrelManagerTest, OpenSettingsScrollsTheMenuToTheTop) {
  AppHarness h;
  h.OpenGallery();
  auto* scroll = h.Find("SettingsMenu")->GetComponentInChildren<platform::ScrollRect>();
  EXPECT_EQ(scroll, nullptr) << "the menu is closed";
  // The child search skips inactive objects, so the menu is opened briefly to get hold of its
  // scroll view. The pointer stays good after closing, because SetActive(false) hides the object
  // and does not destroy it.
  h.Find("SettingsMenu")->SetActive(true);
  scroll = h.Find("SettingsMenu")->GetComponentInChildren<platform::ScrollRect>();
  ASSERT_NE(scroll, nullptr);
  // Moved away from the top first. Otherwise the final check for 1, the top, could pass without
  // OpenSettings having scrolled at all.
  scroll->SetVerticalNormalizedPosition(0.2f);
  h.Find("SettingsMenu")->SetActive(false);

  h.Tap("SettingsButton");
  EXPECT_TRUE(h.IsActive("SettingsMenu"));
  EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1.0f);
  EXPECT_EQ(h.app().State, "SETTINGS");
}

}  // namespace
}  // namespace kestrel
