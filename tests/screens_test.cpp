// The screens as they are shown, in both themes: the end panel and the more-games card take
// the theme wherever they are when it changes, every label reads on what lies under it,
// the tutorial shows the FX that was tapped, the more-games card leaves the option buttons
// clear, and toasts stack instead of covering each other or the last settings row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/PopMessage.h"
#include "app_harness.h"
#include "contrast.h"
#include "platform/ui/Layout.h"

namespace kestrel {
namespace {

using platform::Color;
using platform::GameObject;
using platform::Rect;
using testing::AppHarness;
using testing::Contrast;

const Color kDarkGrey = Color::FromBytes(0x24, 0x26, 0x2D);
const Color kInkOnDark = Color::FromBytes(0xF5, 0xF6, 0xF8);
const Color kInkOnLight = Color::FromBytes(0x16, 0x18, 0x1D);

enum class Theme { Dark, Light };

AppHarness::Options Stored(Theme theme) {
  AppHarness::Options options;
  options.prefs["DARK"] = theme == Theme::Dark ? 1 : 0;
  return options;
}

// The colour of the graphic at `path`, or nothing (and a failure) when there is none.
std::optional<Color> ColourOf(AppHarness& h, const std::string& path) {
  GameObject* o = h.Find(path);
  platform::Graphic* graphic = o ? o->GetComponent<platform::Graphic>() : nullptr;
  if (!graphic) {
    ADD_FAILURE() << "no graphic at " << path;
    return std::nullopt;
  }
  return graphic->color();
}

// `top` drawn over `under` (straight alpha).
Color Over(Color top, Color under) {
  auto mix = [&](float a, float b) { return a * top.a + b * (1 - top.a); };
  return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 1};
}

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

Rect RectOf(AppHarness& h, const std::string& path) {
  platform::LayoutPass::Run(h.engine());
  GameObject* o = h.Find(path);
  if (!o) ADD_FAILURE() << "no object at " << path;
  return o ? o->worldRect() : Rect{};
}

// Plays Plasma to its end and runs until the end panel's controls are up.
void PlayToTheControls(AppHarness& h) {
  h.Tap("Plasma");
  h.Tap("StartButton");
  h.RunFor(30 + 4 + 0.5);
  ASSERT_TRUE(h.IsActive("Lookaround/BackButton"));
  ASSERT_TRUE(h.IsActive("CP_MoreGames"));
}

TEST(ScreensTest, TheEndPanelAndTheMoreGamesCardTakeTheThemeWhereverTheyAre) {
  AppHarness h(Stored(Theme::Light));
  h.OpenGallery();
  h.Tap("Plasma");
  h.Tap("StartButton");
  // The frame the end panel first shows already has its light card: no frame in dark grey.
  while (!h.IsActive("Lookaround")) h.Step();
  EXPECT_EQ(ColourOf(h, "Lookaround/Card"), Color::White());
  EXPECT_EQ(ColourOf(h, "Lookaround/Card/Title"), kInkOnLight);
  h.RunFor(4.5);
  EXPECT_EQ(ColourOf(h, "CP_MoreGames"), Color::White());
  EXPECT_EQ(ColourOf(h, "CP_MoreGames/Title"), kInkOnLight);
  EXPECT_EQ(ColourOf(h, "Lookaround/RateButton"), Color::White());
  EXPECT_EQ(ColourOf(h, "Lookaround/RateButton/Label"), kInkOnLight);

  // Back in the gallery, with both put away, the theme changes to dark.
  h.Tap("BackButton");
  h.Tap("SettingsButton");
  h.Tap("ThemeButton");
  ASSERT_FALSE(h.IsActive("Lookaround"));
  ASSERT_FALSE(h.IsActive("CP_MoreGames"));
  EXPECT_EQ(ColourOf(h, "Lookaround/Card"), kDarkGrey);
  EXPECT_EQ(ColourOf(h, "Lookaround/Card/Title"), kInkOnDark);
  EXPECT_EQ(ColourOf(h, "CP_MoreGames"), kDarkGrey);
  EXPECT_EQ(ColourOf(h, "CP_MoreGames/Title"), kInkOnDark);
}

// A label, what lies under it, and the ratio it must reach: 4.5:1, or 3:1 for text of 44
// px bold and larger. A translucent background lies over the brightest FX, white.
struct Legible {
  const char* label;
  const char* under;
  double ratio;
};

void ExpectLegible(AppHarness& h, const std::vector<Legible>& cases, Theme theme) {
  for (const Legible& c : cases) {
    const std::optional<Color> ink = ColourOf(h, c.label);
    const std::optional<Color> under = ColourOf(h, c.under);
    if (!ink || !under) continue;
    const double ratio = Contrast(*ink, Over(*under, Color::White()));
    EXPECT_GE(ratio, c.ratio) << c.label << " on " << c.under << " in the "
                              << (theme == Theme::Dark ? "dark" : "light") << " theme";
  }
}

class LegibleTest : public ::testing::TestWithParam<Theme> {};

TEST_P(LegibleTest, EveryLabelReadsOnWhatLiesUnderIt) {
  AppHarness h(Stored(GetParam()));
  h.OpenGallery();
  h.Tap("Plasma");
  ExpectLegible(
      h, {{"StartButton/Label", "StartButton", 4.5}, {"SpeedButton/Value", "SpeedButton", 4.5}},
      GetParam());
  h.Tap("StartButton");
  h.RunFor(1);
  ExpectLegible(h,
                {{"SpeedButtonCell/Caption", "SpeedButtonCell/CaptionBacking", 4.5},
                 {"Countdown/Number", "Countdown", 3}},
                GetParam());
  h.RunFor(30 + 4);
  ExpectLegible(h,
                {{"Lookaround/Card/Title", "Lookaround/Card", 3},
                 {"Lookaround/Card/Hint", "Lookaround/Card", 4.5},
                 {"Lookaround/BackButton/Label", "Lookaround/BackButton", 4.5},
                 {"Lookaround/RateButton/Label", "Lookaround/RateButton", 4.5},
                 {"CP_MoreGames/Title", "CP_MoreGames", 4.5},
                 {"CP_MoreGames/MoreGamesButton/Label", "CP_MoreGames/MoreGamesButton", 4.5}},
                GetParam());
  h.Tap("BackButton");
  h.Tap("SettingsButton");
  h.Tap("SoundRow");
  ExpectLegible(h, {{"ToastCanvas/Toast/Text", "ToastCanvas/Toast", 4.5}}, GetParam());
  h.Tap("RateRow");
  ExpectLegible(h,
                {{"RateUsPanel/Card/Title", "RateUsPanel/Card", 3},
                 {"RateUsPanel/Card/Body", "RateUsPanel/Card", 4.5},
                 {"RateUsPanel/Card/RateButton/Label", "RateUsPanel/Card/RateButton", 4.5},
                 {"RateUsPanel/Card/CloseButton/Label", "RateUsPanel/Card", 4.5}},
                GetParam());
}

INSTANTIATE_TEST_SUITE_P(BothThemes, LegibleTest, ::testing::Values(Theme::Dark, Theme::Light),
                         [](const auto& param) {
                           return param.param == Theme::Dark ? "Dark" : "Light";
                         });

TEST(ScreensTest, TheTutorialShowsTheFXThatWasTapped) {
  AppHarness h;
  h.OpenGallery();
  for (const char* fx : {"Plasma", "Tunnel"}) {
    h.Tap(fx);
    GameObject* title = h.Find("Tutorial/Title");
    auto* text = title ? title->GetComponent<platform::Text>() : nullptr;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), fx);
    h.Tap("StartButton");
    h.RunFor(30 + 4.5);
    h.Tap("BackButton");
  }
}

TEST(ScreensTest, TheMoreGamesCardLeavesTheEndPanelsControlsAndTheOptionButtonsClear) {
  AppHarness h;
  h.OpenGallery();
  PlayToTheControls(h);
  const Rect card = RectOf(h, "CP_MoreGames");
  for (const char* other : {"SpeedButtonCell", "TimeButtonCell", "MusicButtonCell",
                            "Lookaround/BackButton", "Lookaround/RateButton", "Lookaround/Card"}) {
    EXPECT_FALSE(Overlap(card, RectOf(h, other))) << other;
  }
}

// The toasts shown now, from the earliest.
std::vector<GameObject*> Toasts() {
  std::vector<GameObject*> toasts;
  if (!PopMessage::Instance) return toasts;
  GameObject& holder = PopMessage::Instance->gameObject();
  for (size_t i = 0; i < holder.childCount(); ++i) toasts.push_back(holder.GetChild(i));
  return toasts;
}

TEST(ScreensTest, TwoToastsStackUpwardsAndTheUpperOneComesDownWhenTheFirstGoes) {
  AppHarness h;
  h.OpenGallery();
  ASSERT_NE(PopMessage::Instance, nullptr);
  PopMessage::Instance->Show("Sound OFF");
  h.RunFor(1);
  PopMessage::Instance->Show("Sound ON");
  h.Step();
  platform::LayoutPass::Run(h.engine());
  std::vector<GameObject*> toasts = Toasts();
  ASSERT_EQ(toasts.size(), 2u);
  const Rect first = toasts[0]->worldRect();
  const Rect second = toasts[1]->worldRect();
  EXPECT_FALSE(Overlap(first, second));
  EXPECT_GT(second.y, first.y) << "the later toast stands above the earlier one";

  h.RunFor(1.5);
  platform::LayoutPass::Run(h.engine());
  toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_FLOAT_EQ(toasts[0]->worldRect().y, first.y) << "it took the first one's place";
}

TEST(ScreensTest, TheSoundTogglesToastLeavesTheLastSettingsRowClear) {
  AppHarness h;
  h.OpenGallery();
  h.Tap("SettingsButton");
  h.RunFor(0.5);  // the sheet has slid up
  h.Tap("SoundRow");
  const std::vector<GameObject*> toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_FALSE(Overlap(RectOf(h, "ToastCanvas/Toast"), RectOf(h, "PrivacyRow")));
}

TEST(ScreensTest, ALaunchScenePartThatIsGoneIsLoggedWhenTheMainSceneIsBuilt) {
  AppHarness h;
  h.OpenGallery();
  GameObject* settings = h.Find("SettingsMenu");
  ASSERT_NE(settings, nullptr);
  h.engine().Destroy(*settings);
  h.Step();
  h.engine().LoadScene(1);
  for (const char* line :
       {"The settings button opens nothing: the launch scene's settings menu is missing",
        "The sound switch is not wired: the launch scene's Sound row is missing",
        "The theme switch is not wired: the launch scene's theme row is missing"}) {
    EXPECT_TRUE(h.log().Contains(platform::LogLevel::Error, line)) << line;
  }
  h.RunFor(3);
  h.Tap("SettingsButton");
  EXPECT_EQ(h.app().State, "SETTINGS") << "the button still does what it can";
}

}  // namespace
}  // namespace kestrel
