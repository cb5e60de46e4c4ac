// The promotion buttons as drawn, in both themes, with a feed of six generated apps: each
// icon fills its square with rounded corners (the card shows in the corners), a neutral tile
// stands in for an icon or a button not there yet, and a name keeps to two lines.
// With KESTREL_SCREENS_DIR set, the screens are also written there as PNG files to look at.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app_harness.h"
#include "platform/backends/sdl/SdlRenderer.h"
#include "platform/ui/Layout.h"
#include "promo_feed.h"

namespace kestrel::testing {
namespace {

using platform::Color;
using platform::GameObject;

struct Theme {
  const char* name;
  int dark;
  Color card;
};

const Theme kThemes[] = {{"dark", 1, Color::FromBytes(0x24, 0x26, 0x2D)},
                         {"light", 0, Color::White()}};

struct Rgb {
  int r, g, b;
};
Rgb FromArgb(uint32_t p) {
  return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
          static_cast<int>(p & 0xFF)};
}
Rgb FromRgb(uint32_t rgb) {
  return FromArgb(rgb);
}
Rgb FromColor(const Color& c) {
  return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
          static_cast<int>(c.b * 255 + 0.5f)};
}
int Distance(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

class PromoScreensTest : public ::testing::TestWithParam<Theme> {
 protected:
  void SetUp() override {
    AppHarness::Options options;
    options.prefs = {{"DARK", GetParam().dark}};
    app = std::make_unique<AppHarness>(std::move(options));
    // Late enough that the placeholders show once the loading screen has gone.
    ServeFeed(app->http, apps, {.feed = 10});
    platform::RendererSettings look;
    look.fontPath = app->host->data().settings.fontPath;
    look.assetsDir = KESTREL_SOURCE_ASSETS;
    renderer = platform::SdlRenderer::CreateHeadless(look);
    ASSERT_NE(renderer, nullptr);
  }

  void Draw(const std::string& screen) {
    renderer->Render(app->engine(), app->engine().overlay());
    if (const char* dir = std::getenv("KESTREL_SCREENS_DIR")) {
      std::filesystem::create_directories(dir);
      renderer->Screenshot(std::filesystem::path(dir) / (screen + "-" + GetParam().name + ".png"));
    }
  }
  // The drawn colour at a point of an object's rectangle: (0, 0) its top-left corner,
  // (1, 1) its bottom-right, moved by `inset` logical pixels towards its middle.
  Rgb At(const GameObject& o, float fx, float fy, float inset = 0) {
    const platform::Rect& r = o.worldRect();
    const float x = r.x + fx * r.width + (fx < 0.5f ? inset : fx > 0.5f ? -inset : 0);
    const float yUp = r.y + (1 - fy) * r.height + (fy < 0.5f ? -inset : fy > 0.5f ? inset : 0);
    return FromArgb(renderer->PixelAt(static_cast<int>(x), static_cast<int>(1920 - yUp)));
  }

  std::vector<TestApp> apps = Apps(6);
  std::unique_ptr<AppHarness> app;
  std::unique_ptr<platform::SdlRenderer> renderer;
};

TEST_P(PromoScreensTest, IconsAreRoundedOnTheirCardsAndTilesStandInUntilTheBuild) {
  const Theme& theme = GetParam();
  const Rgb card = FromColor(theme.card);
  app->RunFor(7);
  GameObject* row = app->Find("CP_Ribbon/Scroll/Viewport/Strip");
  ASSERT_NE(row, nullptr);
  // The ribbon open before the build: placeholder tiles.
  app->Tap("TopBGkestrel/MoreGamesButton");
  app->RunFor(0.5);
  Draw("ribbon-waiting");
  const GameObject* tile = row->GetChild(0)->Find("IconHolder/Icon");
  ASSERT_NE(tile, nullptr);
  const Rgb placeholder = At(*tile, 0.5f, 0.5f);
  EXPECT_GT(Distance(placeholder, card), 30) << "the tile shows on the card";
  EXPECT_LT(Distance(placeholder, card), 200) << "a quiet grey, not a bright block";
  EXPECT_LT(Distance(At(*tile, 0, 0, 2), card), 8) << "rounded like an icon";

  app->RunFor(10);  // the buttons are built; the strip is scrolled to its right end
  GameObject* scroll = app->Find("CP_Ribbon/Scroll");
  scroll->GetComponent<platform::ScrollRect>()->SetHorizontalNormalizedPosition(0);
  platform::LayoutPass::Run(app->engine());
  Draw("ribbon");
  ASSERT_EQ(row->childCount(), apps.size());
  for (size_t i = 0; i < 4; ++i) {  // the four in view
    SCOPED_TRACE(apps[i].record.name);
    const GameObject* icon = row->GetChild(i)->Find("IconHolder/Icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->worldRect().width, 160);
    EXPECT_EQ(icon->worldRect().height, 160);
    EXPECT_LT(Distance(At(*icon, 0.5f, 0.5f), {0xF0, 0xF0, 0xF0}), 12) << "its disc";
    EXPECT_LT(Distance(At(*icon, 0.1f, 0.5f), FromRgb(apps[i].rgb)), 12) << "its colour";
    for (const auto& [fx, fy] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
      EXPECT_LT(Distance(At(*icon, fx, fy, 3), card), 8) << "the card in the corner " << fx << fy;
      EXPECT_LT(Distance(At(*icon, fx, fy, 14), FromRgb(apps[i].rgb)), 12)
          << "the icon inside the corner's curve " << fx << fy;
    }
  }
}

TEST_P(PromoScreensTest, ANameKeepsToTwoLinesUnderItsIcon) {
  const Rgb card = FromColor(GetParam().card);
  app->RunFor(17);
  GameObject* content = app->Find("shop0/Scroll/Viewport/Content");
  ASSERT_NE(content, nullptr);
  app->Find("shop0/Scroll")->GetComponent<platform::ScrollRect>()->SetVerticalNormalizedPosition(0);
  platform::LayoutPass::Run(app->engine());
  Draw("gallery-end");
  GameObject* strip = app->Find("CROSSPROMOPANEL/Apps");
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->childCount(), apps.size());
  // The fifth name takes four lines at this width; two are shown.
  GameObject& button = *strip->GetChild(4);
  const GameObject* name = button.Find("Name");
  ASSERT_NE(name, nullptr);
  const platform::Rect r = name->worldRect();
  // Pixels unlike the card between two rows (from the name's top), `margin` px in from
  // either side.
  auto inkInRows = [&](float fromTop, float toTop, float margin = 0) {
    int ink = 0;
    for (float y = fromTop; y < toTop; y += 1) {
      for (float x = r.x + margin; x < r.x + r.width - margin; x += 1) {
        const uint32_t p =
            renderer->PixelAt(static_cast<int>(x), static_cast<int>(1920 - (r.y + r.height) + y));
        if (Distance(FromArgb(p), card) > 60) ++ink;
      }
    }
    return ink;
  };
  EXPECT_GT(inkInRows(0, 33), 100) << "the first line";
  EXPECT_GT(inkInRows(33, 66), 100) << "the second line";
  // Down to the card's edge, clear of its rounded corners.
  EXPECT_EQ(inkInRows(66, 84, 40), 0) << "nothing below the second line";
  EXPECT_EQ(inkInRows(-12, 0), 0) << "nothing between the icon and the name";
}

TEST_P(PromoScreensTest, TheEndPanelsCardShowsTheButtonsInItsRow) {
  app->RunFor(17);
  app->Tap("Plasma");
  app->Tap("StartButton");
  app->RunFor(30 + 4.5);
  ASSERT_TRUE(app->IsActive("CP_MoreGames"));
  Draw("end-panel");
  GameObject* row = app->Find("CP_MoreGames/Scroll/Viewport/Row");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->childCount(), apps.size());
  for (size_t i = 0; i < 4; ++i) {
    const GameObject* icon = row->GetChild(i)->Find("IconHolder/Icon");
    EXPECT_LT(Distance(At(*icon, 0.1f, 0.5f), FromRgb(apps[i].rgb)), 12) << apps[i].record.name;
  }
}

INSTANTIATE_TEST_SUITE_P(BothThemes, PromoScreensTest, ::testing::ValuesIn(kThemes),
                         [](const auto& theme) { return theme.param.dark ? "Dark" : "Light"; });

}  // namespace
}  // namespace kestrel::testing
