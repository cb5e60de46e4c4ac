// The FX playback controller: choosing, starting and ending an FX, the option cycles and
// the music rules, checked through the requests the audio manager receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "fx/FxPlayback.h"
#include "fx/effects/Collection.h"

namespace kestrel {
namespace {

using platform::LogLevel;
using testing::AppHarness;
using Calls = std::vector<std::string>;

// Every test starts with the Plasma FX chosen and its tutorial showing, at the defaults the tests
// count from: speed 5, 30 seconds, music 1. The recorded audio requests are cleared last, so a
// test's expected list holds only what its own taps and waiting caused.
class APPManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gallery has to be built before the tap, since the tap looks up the Plasma button among
    // the live objects.
    h.OpenGallery();
    h.Tap("Plasma");
    h.audio.calls.clear();
  }
  // A missing value object gives "(no label)", which fails the comparison with a readable text
  // instead of a crash.
  std::string Label(const char* button) {
    const auto* value = h.Find(std::string(button) + "/Value");
    return value ? value->GetComponent<platform::Text>()->text() : "(no label)";
  }
  std::string Countdown() {
    return h.Find("Countdown/Number")->GetComponent<platform::Text>()->text();
  }
  // The speed the FX read: the one on their holder, which the controller writes.
  int32_t SpeedTheFXRead() { return h.Find("FXScreen/FX")->GetComponent<FxPlayback>()->speed; }
  AppHarness h;
};

TEST_F(APPManagerTest, ChoosingAnFXShowsItsTutorialOverTheHiddenGallery) {
  // currentFX counts from 0, while the IDs given to SetButton count from 1.
  EXPECT_EQ(h.player().currentFX, 0);
  EXPECT_TRUE(h.IsActive("Tutorial"));
  EXPECT_FALSE(h.IsActive("SettingsButton"));
  EXPECT_FALSE(h.IsActive("GalleryScreen"));
  EXPECT_EQ(h.app().State, "MENU");
  EXPECT_TRUE(h.engine().physics().autoSimulation) << "physics runs while an FX can play";
  EXPECT_TRUE(h.device.ScreenKeptAwake());
}

TEST_F(APPManagerTest, AnFXPlaysForThirtySecondsThenTheEndPanelAndItsControlsAppear) {
  h.Tap("StartButton");
  EXPECT_EQ(h.audio.calls, Calls{"PlayMusic music1"});
  EXPECT_FALSE(h.IsActive("Tutorial"));
  EXPECT_TRUE(h.IsActive("RedDot"));
  EXPECT_TRUE(h.IsActive("FX/Plasma"));
  EXPECT_EQ(Countdown(), "30");

  h.RunFor(10);
  // The tenth second ends in this frame's routines, after Update has set the label.
  EXPECT_EQ(h.player().timer, 20);
  h.Step();
  EXPECT_EQ(Countdown(), "20");
  EXPECT_TRUE(h.IsActive("FX/Plasma"));

  // With the 10 seconds and the single frame above this passes the 30-second mark, so the FX has
  // ended and its track fades over 1.5 seconds. The end panel is up at once, but its buttons are
  // still hidden.
  h.RunFor(20);
  EXPECT_FALSE(h.IsActive("FX/Plasma"));
  EXPECT_FALSE(h.IsActive("RedDot"));
  EXPECT_TRUE(h.IsActive("Lookaround"));
  EXPECT_FALSE(h.IsActive("BackButton"));
  EXPECT_FALSE(h.IsActive("CP_MoreGames"));
  EXPECT_EQ(h.audio.calls, (Calls{"PlayMusic music1", "FadeOut music1 1.5"}));

  // The back, rate and more-games buttons come up within about 4 seconds of the end. Tests that
  // tap them therefore run 35 seconds from the start: 30 for the FX, the rest for this delay.
  h.RunFor(4.1);
  EXPECT_TRUE(h.IsActive("BackButton"));
  EXPECT_TRUE(h.IsActive("Lookaround/RateButton"));
  EXPECT_TRUE(h.IsActive("CP_MoreGames"));

  h.Tap("BackButton");
  EXPECT_EQ(h.app().State, "GALLERY");
  EXPECT_TRUE(h.IsActive("GalleryScreen"));
  EXPECT_TRUE(h.IsActive("SettingsButton"));
  EXPECT_FALSE(h.IsActive("CP_MoreGames"));
  EXPECT_FALSE(h.IsActive("Lookaround")) << "the set-up puts the end panel away";
  EXPECT_FALSE(h.player().musicPlaying);
}

TEST_F(APPManagerTest, ACountdownStartedByATapLastsItsFullThirtySeconds) {
  h.Tap("StartButton");  // runs the frame whose input phase clicks the button
  // The tap has already run its frame, so the count is one past it; the same subtraction below
  // gives the frame in which the FX went away. At 60 frames a second, 30 seconds make a difference
  // of 1800. The limit of 2000 frames keeps a countdown that never ends from hanging the test.
  const uint64_t tapFrame = h.engine().frameCount() - 1;
  const double tapTime = h.engine().time();
  ASSERT_TRUE(h.IsActive("FX/Plasma"));
  while (h.IsActive("FX/Plasma") && h.engine().frameCount() < tapFrame + 2000) h.Step();
  const uint64_t endFrame = h.engine().frameCount() - 1;
  EXPECT_EQ(endFrame - tapFrame, 1800u) << "30 s at 60 frames a second";
  EXPECT_NEAR(h.engine().time() - tapTime, 30.0, 1e-9);
}

TEST_F(APPManagerTest, SpeedCyclesFromFiveThroughTenBackToOne) {
  EXPECT_EQ(SpeedTheFXRead(), 5);
  // Ten taps make one full round: 5 goes up to 10, wraps to 1 and returns to 5. Each tap must
  // change the label and the holder's speed together and play one tick.
  const char* expected[] = {"6", "7", "8", "9", "10", "1", "2", "3", "4", "5"};
  for (const char* label : expected) {
    h.Tap("SpeedButton");
    EXPECT_EQ(Label("SpeedButton"), label);
    EXPECT_EQ(std::to_string(SpeedTheFXRead()), label) << "the FX read the speed shown";
  }
  EXPECT_EQ(h.player().speed, 5);
  EXPECT_EQ(h.audio.calls, Calls(10, "Play tick"));
}

TEST_F(APPManagerTest, DurationCyclesThroughSixtyHundredTwentyOffAndThirty) {
  struct {
    const char* label;
    int time;
    // No countdown runs in the tutorial, so the label shows 0 whatever duration is chosen, except
    // for "off", which turns it into the exit button's text.
    const char* countdown;
  } const steps[] = {{"60", 60, "0"}, {"120", 120, "0"}, {"off", 1000000, "exit"}, {"30", 30, "0"}};
  for (const auto& step : steps) {
    h.Tap("TimeButton");
    h.Step();  // the countdown label is refreshed every frame
    EXPECT_EQ(Label("TimeButton"), step.label);
    EXPECT_EQ(h.player().time, step.time);
    EXPECT_EQ(Countdown(), step.countdown);
  }
  EXPECT_EQ(h.audio.calls, Calls(4, "Play clockset"));
}

TEST_F(APPManagerTest, WithTheDurationOffOnlyExitEndsTheFXWithinASecond) {
  // Three taps go from 30 through 60 and 120 to off. Off is still a countdown, from 1000000
  // seconds, so after 120 seconds the timer stands at 999880.
  for (int i = 0; i < 3; ++i) h.Tap("TimeButton");
  h.Tap("StartButton");
  h.RunFor(120);
  EXPECT_TRUE(h.IsActive("FX/Plasma"));
  EXPECT_EQ(Countdown(), "exit");
  EXPECT_EQ(h.player().timer, 1000000 - 120);

  h.Tap("Countdown");
  // The tap need not end the FX in its own frame; a full second is allowed for it.
  h.RunFor(1.0);
  EXPECT_FALSE(h.IsActive("FX/Plasma"));
  EXPECT_TRUE(h.IsActive("Lookaround"));
}

TEST_F(APPManagerTest, ExitDoesNothingWithAnyOtherDuration) {
  h.Tap("StartButton");
  h.RunFor(2);
  h.Tap("Countdown");
  h.RunFor(2);
  EXPECT_TRUE(h.IsActive("FX/Plasma"));
  // Two seconds before the tap and two after it leave 30 - 4 = 26, so the tap neither ended nor
  // shortened the countdown.
  EXPECT_EQ(h.player().timer, 26);
}

TEST_F(APPManagerTest, TheDurationChosenDuringACountdownWaitsForTheNextOne) {
  h.Tap("StartButton");
  h.Tap("TimeButton");
  // 31 seconds lies past the old duration and well before the new one: had the tap changed the
  // running countdown to 60, the FX would still be active.
  h.RunFor(31);
  EXPECT_FALSE(h.IsActive("FX/Plasma")) << "the running countdown keeps its 30 seconds";
  EXPECT_EQ(h.player().time, 60);
}

// Changing tracks stops the old one before it starts the new one. Going to off only stops, and
// leaving off only starts. musicPlaying stays true throughout, off included, so it does not tell
// whether a track is sounding.
TEST_F(APPManagerTest, MusicCyclesOneToSevenOffAndOneWithItsStopsAndStarts) {
  struct {
    const char* label;
    Calls calls;
    bool playing;
  } const steps[] = {
      {"2", {"StopMusic music1", "PlayMusic music2"}, true},
      {"3", {"StopMusic music2", "PlayMusic music3"}, true},
      {"4", {"StopMusic music3", "PlayMusic music4"}, true},
      {"5", {"StopMusic music4", "PlayMusic music5"}, true},
      {"6", {"StopMusic music5", "PlayMusic music6"}, true},
      {"7", {"StopMusic music6", "PlayMusic music7"}, true},
      {"off", {"StopMusic music7"}, true},
      {"1", {"PlayMusic music1"}, true},
  };
  for (const auto& step : steps) {
    // Cleared for each step, so that the list compared holds the requests of this one tap.
    h.audio.calls.clear();
    h.Tap("MusicButton");
    EXPECT_EQ(Label("MusicButton"), step.label);
    EXPECT_EQ(h.audio.calls, step.calls) << "after " << step.label;
    EXPECT_EQ(h.player().musicPlaying, step.playing);
  }
  EXPECT_EQ(h.player().music, 1);
}

TEST_F(APPManagerTest, MusicOffStartsNoTrackAndFadesNothing) {
  for (int i = 0; i < 7; ++i) h.Tap("MusicButton");
  // Seven taps reach off but leave the flag true, and a true flag alone already keeps StartButton
  // from starting a track. Clearing it makes the off setting the only reason for the silence. The
  // 31 seconds then run past the end, where a fade would be requested.
  h.player().musicPlaying = false;  // as after GoMenu
  h.audio.calls.clear();
  h.Tap("StartButton");
  h.RunFor(31);
  EXPECT_TRUE(h.IsActive("Lookaround"));
  EXPECT_EQ(h.audio.calls, Calls{});
}

TEST_F(APPManagerTest, ATrackChosenInTheTutorialIsNotStartedTwice) {
  // Choosing music 2 starts it right in the tutorial and sets musicPlaying, so StartButton
  // requests nothing more. The fade at the end still names the chosen track.
  h.Tap("MusicButton");
  h.audio.calls.clear();
  h.Tap("StartButton");
  EXPECT_EQ(h.audio.calls, Calls{});
  h.RunFor(31);
  EXPECT_EQ(h.audio.calls, Calls{"FadeOut music2 1.5"});
}

// Follows the flag through two ways out of the end panel. The rate button leaves it true, so the
// next StartButton requests no track; the back button clears it, so the one after that requests
// music 2 again.
TEST_F(APPManagerTest, RateUsKeepsTheTrackPlayingFlagButGoMenuClearsIt) {
  h.Tap("MusicButton");
  h.Tap("StartButton");
  h.RunFor(35);
  h.Tap("Lookaround/RateButton");
  EXPECT_TRUE(h.IsActive("RateUsPanel"));
  EXPECT_TRUE(h.IsActive("GalleryScreen"));
  EXPECT_FALSE(h.IsActive("CP_MoreGames"));
  EXPECT_TRUE(h.player().musicPlaying);

  h.Find("RateUsPanel")->SetActive(false);
  h.Tap("Plasma");
  h.audio.calls.clear();
  h.Tap("StartButton");
  EXPECT_EQ(h.audio.calls, Calls{}) << "no track starts after RateUs";
  h.RunFor(35);
  h.Tap("BackButton");
  h.Tap("Plasma");
  h.audio.calls.clear();
  h.Tap("StartButton");
  EXPECT_EQ(h.audio.calls, Calls{"PlayMusic music2"}) << "after GoMenu the track starts again";
}

TEST_F(APPManagerTest, SpeedChangesWhilePlayingTakeEffectAtOnce) {
  h.Tap("StartButton");
  h.RunFor(1);
  h.Tap("SpeedButton");
  EXPECT_EQ(h.player().speed, 6);
  EXPECT_EQ(SpeedTheFXRead(), 6);
  EXPECT_TRUE(h.IsActive("FX/Plasma"));
}

TEST_F(APPManagerTest, AnIDWithoutAnFXIsAnErrorAndChangesNothing) {
  // One FX is played and left first, because the fixture begins with the tutorial open and the
  // gallery hidden. Only from the gallery can the checks below show that a refused ID opened
  // nothing.
  h.Tap("StartButton");
  h.RunFor(35);
  h.Tap("BackButton");
  const int before = h.player().currentFX;
  const int count = static_cast<int>(FxCollection().size());
  // Valid IDs run from 1 to the size of the collection; these are the values just outside both
  // ends and a negative one.
  for (int id : {0, count + 1, -3}) {
    h.player().SetButton(id);
    EXPECT_TRUE(h.log().Contains(LogLevel::Error, "No FX has the button ID " + std::to_string(id) +
                                                      " (there are " + std::to_string(count) +
                                                      ")"));
  }
  EXPECT_EQ(h.player().currentFX, before);
  EXPECT_TRUE(h.IsActive("GalleryScreen"));
  EXPECT_FALSE(h.IsActive("Tutorial"));
  EXPECT_EQ(h.app().State, "GALLERY");
}

}  // namespace
}  // namespace kestrel
