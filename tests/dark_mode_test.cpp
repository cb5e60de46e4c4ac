// The theme switcher: the stored theme at start, the two themes' colours, the button that
// offers the other theme, and the pages it opens to paint.
#include <gtest/gtest.h>

#include "app_harness.h"
#include "engagement/DarkMode.h"

namespace kestrel {
namespace {

using platform::Color;
using testing::AppHarness;

// The app is started in an AppHarness with a chosen stored theme, and the tests read back the DARK
// preference, the theme button's label and icon, and the colours of images found by path. DARK is
// 1 for dark and 0 for light. The colours here swap roles with the theme: dark grey paints tagged
// buttons in the dark theme but the theme button in the light one, where the top bar is orange.
// Stored preferences go into the options before the harness is built, because the theme is taken
// from them at start.
const Color kDarkGrey = Color::FromBytes(0x24, 0x26, 0x2D);
const Color kOrange = Color::FromBytes(0xF0, 0x7A, 0x32);
const Color kBG2 = Color::FromBytes(0xF2, 0xF3, 0xF5);

// The component of that kind at `path`, or null (and a failure) when there is none.
template <class T>
const T* Find(AppHarness& h, const std::string& path) {
  const auto* o = h.Find(path);
  const T* found = o ? o->GetComponent<T>() : nullptr;
  if (!found) ADD_FAILURE() << "nothing at " << path;
  return found;
}
// The colour of the image at `path`; a colour no image has when there is none.
Color ColourOf(AppHarness& h, const std::string& path) {
  const auto* image = Find<platform::Image>(h, path);
  return image ? image->color() : Color{-1, -1, -1, -1};
}
std::string ButtonLabel(AppHarness& h) {
  const auto* label = Find<platform::Text>(h, "ThemeButton/Label");
  return label ? label->text() : "";
}
std::string ButtonIcon(AppHarness& h) {
  const auto* icon = Find<platform::Image>(h, "ThemeButton/Icon");
  return icon ? platform::AssetName(icon->sprite()) : "";
}

TEST(DarkModeTest, FirstLaunchStoresDarkAndOffersLight) {
  AppHarness h;
  h.OpenGallery();
  // The fallback of -1 tells a preference that was never stored from a stored 0.
  EXPECT_EQ(h.prefs.GetInt("DARK", -1), 1);
  EXPECT_TRUE(DarkMode::Instance->dark);
  // The label and icon name the theme a press would bring, not the one showing.
  EXPECT_EQ(ButtonLabel(h), "Light");
  EXPECT_EQ(ButtonIcon(h), "icon_light");
  EXPECT_EQ(ColourOf(h, "shop0/BG2"), Color::Black()) << "no special colour in the dark theme";
  EXPECT_EQ(ColourOf(h, "shop0/TopBGkestrel"), Color::Black());
  EXPECT_EQ(ColourOf(h, "SettingsButton"), kDarkGrey) << "a tagged button is dark grey";
  EXPECT_EQ(ColourOf(h, "Section/Plasma"), kDarkGrey) << "gallery cards follow the theme";
  EXPECT_EQ(ColourOf(h, "LoadingCanvas"), Color::White())
      << "the loading screen keeps the white it chose on a first launch: it is not tagged";
  EXPECT_FALSE(h.IsActive("SettingsMenu")) << "opened to be painted, closed again";
  EXPECT_FALSE(h.IsActive("RateUsPanel"));
}

TEST(DarkModeTest, StoredLightPaintsWhiteWithTheTopBarAndSecondBackgroundInTheirOwnColours) {
  AppHarness::Options options;
  options.prefs["DARK"] = 0;
  AppHarness h(options);
  h.OpenGallery();
  EXPECT_FALSE(DarkMode::Instance->dark);
  EXPECT_EQ(ButtonLabel(h), "Dark");
  EXPECT_EQ(ButtonIcon(h), "icon_dark");
  EXPECT_EQ(ColourOf(h, "shop0/TopBGkestrel"), kOrange);
  EXPECT_EQ(ColourOf(h, "shop0/BG2"), kBG2);
  EXPECT_EQ(ColourOf(h, "SettingsButton"), Color::White());
  EXPECT_EQ(ColourOf(h, "Section/Plasma"), Color::White()) << "gallery cards follow the theme";
  EXPECT_EQ(ColourOf(h, "RateUsPanel/Card"), Color::White())
      << "the closed rating page is opened to be painted";
  EXPECT_EQ(ColourOf(h, "CP_MoreGames"), kDarkGrey)
      << "another closed page keeps its colour until it is open at a later change";
}

TEST(DarkModeTest, TheButtonFlipsTheThemeStoresItAndClosesTheRatingPage) {
  AppHarness h;
  h.OpenGallery();
  h.Tap("SettingsButton");
  // Find also returns a closed page, so it can be opened here without going through the app's own
  // buttons.
  platform::GameObject* ratingPage = h.Find("RateUsPanel");
  ASSERT_NE(ratingPage, nullptr);
  ratingPage->SetActive(true);
  // Closed again before the theme button is tapped, so the check below shows that a theme change
  // leaves a page that has been open once closed.
  ratingPage->SetActive(false);
  h.Tap("ThemeButton");
  EXPECT_EQ(h.prefs.GetInt("DARK", -1), 0);
  EXPECT_EQ(ButtonLabel(h), "Dark");
  EXPECT_EQ(ColourOf(h, "shop0/TopBGkestrel"), kOrange);
  EXPECT_EQ(ColourOf(h, "ThemeButton"), kDarkGrey) << "the circle offers the dark theme";
  EXPECT_FALSE(h.IsActive("RateUsPanel"));
  h.Tap("ThemeButton");
  EXPECT_EQ(h.prefs.GetInt("DARK", -1), 1) << "two presses return to the first theme";
  EXPECT_EQ(ButtonLabel(h), "Light");
  EXPECT_EQ(ColourOf(h, "ThemeButton"), kBG2);
  // The gallery card is read one frame after the tap, while the label and the button's own colour
  // are read straight after it.
  h.Step();
  EXPECT_EQ(ColourOf(h, "Section/Plasma"), kDarkGrey);
}

TEST(DarkModeTest, AnUnknownStoredValueIsLightAndReplacedAtTheFirstChange) {
  AppHarness::Options options;
  // Neither 0 nor 1. It counts as light, and after two frames without a tap the preference holds 0
  // instead of 7.
  options.prefs["DARK"] = 7;
  AppHarness h(options);
  h.Step();
  h.Step();
  EXPECT_FALSE(DarkMode::Instance->dark);
  EXPECT_EQ(h.prefs.GetInt("DARK", -1), 0);
}

}  // namespace
}  // namespace kestrel
