// The gallery manager: the gallery appears two seconds after the main scene starts,
// then shows and hides on request with its states, stored flags and physics.
#include <gtest/gtest.h>

#include "app_harness.h"

namespace kestrel {
namespace {

using platform::LogLevel;
using testing::AppHarness;

// Brackets the delay from both sides: at 1.9 s nothing may have been built or stored, and at 1.9 +
// 0.2 = 2.1 s everything must be in place. A gallery that came early fails the first half, a late
// one the second.
TEST(GalleryManagerTest, TheGalleryAppearsTwoSecondsAfterStart) {
  AppHarness::Options lightTheme;
  // The stored theme goes in through the options because the harness takes them when it is
  // constructed, so it is there before the app's first frame.
  lightTheme.prefs["DARK"] = 0;
  AppHarness h(lightTheme);
  h.RunFor(1.9);
  EXPECT_TRUE(h.galleries().openShops.empty());
  EXPECT_EQ(h.Find("shop0"), nullptr);
  EXPECT_TRUE(h.engine().physics().autoSimulation);
  // The key must be absent, not merely 0: nothing is recorded about the gallery until it first
  // shows.
  EXPECT_FALSE(h.prefs.HasKey("gallery_active"));

  h.RunFor(0.2);
  ASSERT_EQ(h.galleries().openShops.size(), 1u);
  EXPECT_EQ(h.gallery()->gameObject().name, "shop0");
  EXPECT_EQ(h.gallery()->shopID, 0);
  EXPECT_EQ(h.gallery()->gameObject().parent()->name, "GalleryScreen");
  EXPECT_EQ(h.Find("shop0/TopBGkestrel")->GetComponent<platform::Image>()->color(),
            platform::Color::FromBytes(0xF0, 0x7A, 0x32))
      << "the new gallery takes the current (light) theme";
  EXPECT_EQ(h.app().State, "GALLERY");
  EXPECT_FALSE(h.engine().physics().autoSimulation) << "paused while the gallery shows";
  // The fallback of -1 tells a stored 0 from a key that was never written.
  EXPECT_EQ(h.prefs.GetInt("current_shop", -1), 0);
  EXPECT_EQ(h.prefs.GetInt("gallery_active", -1), 1);
}

TEST(GalleryManagerTest, OnlyTheFirstOfSeveralCataloguesBecomesAGallery) {
  // Both files are replaced together, since the names in Shops_SO have to match the shops in the
  // catalogue.
  AppHarness::Options options;
  options.assets["catalogue.json"] = R"({"entries": [
      {"name": "A", "state": "Open", "buttonBG": "card", "icon": "fx/a"},
      {"name": "B", "state": "Open", "buttonBG": "card", "icon": "fx/b"}],
    "shops": [{"name": "First", "shopInventory": ["A"]},
              {"name": "Second", "shopInventory": ["B"]},
              {"name": "Third", "shopInventory": ["A", "B"]}]})";
  options.assets["config.json"] = R"({"productName": "Kestrel", "version": "0.1.0",
      "identifier": "app.kestrel.fx", "app_icon": "kestrel_icon", "share_text_link": "",
      "android_stat": "", "ios_stat": "", "Shops_SO": ["First", "Second", "Third"],
      "audioFiles": [], "musicFiles": []})";
  AppHarness h(options);
  h.OpenGallery();
  for (const auto& line : h.log().Lines()) EXPECT_NE(line.level, LogLevel::Error) << line.text;
  ASSERT_EQ(h.galleries().openShops.size(), 1u);
  EXPECT_EQ(h.gallery()->shop->name, "First");
  // Searches the whole engine, so a second gallery object would be caught even if openShops did
  // not list it.
  EXPECT_EQ(h.engine().FindObjectsNamed("shop0").size(), 1u);
  EXPECT_NE(h.Find("A"), nullptr);
  // B belongs only to the second and third catalogues, so finding its button would mean one of
  // those had been built too.
  EXPECT_EQ(h.Find("B"), nullptr);
}

TEST(GalleryManagerTest, EnableAndDisableRecordStateFlagsAndPhysics) {
  AppHarness h;
  h.OpenGallery();
  auto& manager = h.galleries();
  // Both groups are fetched while the gallery shows and are used again after it has been hidden,
  // so this test relies on hiding to deactivate the objects, not destroy them.
  auto* galleryGroup = h.gallery()->gameObject().GetComponent<platform::CanvasGroup>();
  auto* managerGroup = manager.gameObject().GetComponentInParent<platform::CanvasGroup>();
  ASSERT_NE(managerGroup, nullptr);

  manager.DisableGallery();
  EXPECT_FALSE(h.IsActive("GalleryScreen"));
  EXPECT_TRUE(h.IsActive("SettingsButton"));
  EXPECT_TRUE(h.engine().physics().autoSimulation);
  EXPECT_EQ(h.prefs.GetInt("gallery_active", -1), 0);
  EXPECT_EQ(h.app().State, "MENU");

  // Neither value is 1, so the checks below pass only if EnableGallery writes both groups itself.
  galleryGroup->alpha = 0;
  managerGroup->alpha = 0.25f;
  manager.EnableGallery(3);
  EXPECT_TRUE(h.IsActive("GalleryScreen"));
  EXPECT_FLOAT_EQ(galleryGroup->alpha, 1);
  EXPECT_FLOAT_EQ(managerGroup->alpha, 1);
  EXPECT_FALSE(h.engine().physics().autoSimulation);
  EXPECT_EQ(h.prefs.GetInt("current_shop", -1), 3) << "the argument is stored as given";
  EXPECT_EQ(h.prefs.GetInt("gallery_active", -1), 1);
  EXPECT_EQ(h.app().State, "GALLERY");

  // Compares the whole preference store, so a stray key or a changed value anywhere in it fails,
  // not just the two flags checked above.
  const auto before = h.prefs.All();
  manager.EnableGallery(3);
  EXPECT_EQ(h.prefs.All(), before) << "a second call leaves the same state";
  EXPECT_EQ(h.app().State, "GALLERY");
}

TEST(GalleryManagerTest, AnEmptyCatalogueListIsAnErrorAndShowsNoGallery) {
  AppHarness::Options options;
  options.assets["config.json"] = R"({"productName": "Kestrel", "version": "0.1.0",
      "identifier": "app.kestrel.fx", "app_icon": "kestrel_icon", "share_text_link": "",
      "android_stat": "", "ios_stat": "", "Shops_SO": [], "audioFiles": [], "musicFiles": []})";
  AppHarness h(options);
  // Five seconds is well past the two-second delay, so an empty list means that the gallery was
  // refused, not that it is still to come.
  h.RunFor(5);
  EXPECT_TRUE(h.galleries().openShops.empty());
  EXPECT_TRUE(h.log().Contains(
      LogLevel::Error, "No gallery is shown: the configuration lists no catalogue in Shops_SO"));
  EXPECT_NE(h.app().State, "GALLERY");
}

TEST(GalleryManagerTest, ABrokenCatalogueIsLoggedAndTheAppStartsWithoutAGallery) {
  AppHarness::Options options;
  // Entry A has no buttonBG or icon, unlike the entries of the catalogue that loads in the test
  // above.
  options.assets["catalogue.json"] = R"({"entries": [{"name": "A", "state": "Open"}],
                                         "shops": [{"name": "Main", "shopInventory": ["A"]}]})";
  AppHarness h(options);
  h.RunFor(5);
  EXPECT_TRUE(h.galleries().openShops.empty());
  bool namedTheField = false;
  for (const auto& line : h.log().Lines()) {
    // Both fragments must be in the same error line. The quotes around A keep a stray capital
    // letter elsewhere in the text from matching.
    if (line.level == LogLevel::Error && line.text.find("catalogue.json") != std::string::npos &&
        line.text.find("\"A\"") != std::string::npos) {
      namedTheField = true;
    }
  }
  EXPECT_TRUE(namedTheField) << "the load error names the file and the entry";
  // An unloaded catalogue and an empty Shops_SO both end without a gallery, so the log has to tell
  // them apart: this message must appear and the other must not.
  EXPECT_TRUE(h.log().Contains(
      LogLevel::Error,
      "No gallery is shown: the catalogue \"Main\" that Shops_SO names was not loaded"));
  EXPECT_FALSE(h.log().Contains(
      LogLevel::Error, "No gallery is shown: the configuration lists no catalogue in Shops_SO"))
      << "config.json is fine";
}

}  // namespace
}  // namespace kestrel
