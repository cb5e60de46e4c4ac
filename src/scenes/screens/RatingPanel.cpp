#include "scenes/screens/RatingPanel.h"

#include "app/KestrelManager.h"
#include "platform/ui/Layout.h"

namespace kestrel::scenes {

namespace {
constexpr float kStar = 112;
}  // namespace

RatingPanel BuildRatingPanel(Builder& b, const RatingPanelDef& def) {
  KestrelManager& manager = def.manager;
  GameObject& panel =
      b.Picture({.name = "RateUsPanel", .parent = &def.shell, .layout = Filling{}, .paint = kScrim})
          .gameObject();
  panel.AddComponent<Button>();  // swallows taps meant for what lies behind
  GameObject& card = b.Card({.name = "Card",
                             .parent = &panel,
                             .layout = Placed{.size = {kScreenWidth - 2 * kMargin, 760}}})
                         .gameObject();
  b.Label({.name = "Title",
           .parent = &card,
           .layout = Placed{.anchor = kTop, .size = {900, 64}, .offset = {0, -72}},
           .text = "Enjoying " + def.productName + "?",
           .size = kHeading,
           .weight = Weight::Bold});
  b.Label({.name = "Body",
           .parent = &card,
           .layout = Placed{.anchor = kTop, .size = {900, 56}, .offset = {0, -160}},
           .text = "A rating helps other people find it.",
           .paint = ThemeRole::Secondary});
  GameObject& stars =
      b.Node({.name = "Stars",
              .parent = &card,
              .layout = Placed{.size = {5 * kStar + 4 * kSpace16, kStar}, .offset = {0, 40}}});
  stars.AddComponent<platform::HorizontalLayoutGroup>().spacing = kSpace16;
  for (int i = 1; i <= 5; ++i) {
    b.Picture({.name = "Star" + std::to_string(i),
               .parent = &stars,
               .layout = Sized{{kStar, kStar}},
               .sprite = "icon_star",
               .paint = kKestrelOrange});
  }
  Button& rate = b.PillButton({.name = "RateButton",
                               .parent = &card,
                               .at = {.anchor = kBottom, .size = {600, 128}, .offset = {0, 160}},
                               .text = "Rate on the store"});
  rate.onClick.Bind(manager, &KestrelManager::RateUs);
  Button& notNow = b.PillButton({.name = "CloseButton",
                                 .parent = &card,
                                 .at = {.anchor = kBottom, .size = {600, 96}, .offset = {0, 48}},
                                 .text = "Not now",
                                 .fill = kClear,
                                 .ink = ThemeRole::Secondary});
  notNow.onClick.BindSetActive(panel, false);
  notNow.onClick.Bind(manager, &KestrelManager::SetAppStates, "SETTINGS");
  panel.SetActive(false);

  if (Button* opener = def.openedBy) {
    opener->onClick.BindSetActive(panel, true);
    opener->onClick.Bind(manager, &KestrelManager::SetAppStates, "RATEUS");
  }
  return {.panel = panel};
}

}  // namespace kestrel::scenes
