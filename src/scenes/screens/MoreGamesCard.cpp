#include "scenes/screens/MoreGamesCard.h"

#include "app/KestrelManager.h"
#include "platform/ui/Layout.h"
#include "scenes/screens/PromoButton.h"

namespace kestrel::scenes {

namespace {

constexpr float kHeaderTop = 32;
constexpr float kHeaderHeight = 100;
constexpr float kTitleHeight = 64;
constexpr float kRowBottom = 24;
static_assert(kMoreGamesCardHeight ==
                  kHeaderTop + kHeaderHeight + kSpace16 + kPromoButtonSize.y + kRowBottom,
              "the card holds its header and its row");

}  // namespace

MoreGamesCard BuildMoreGamesCard(Builder& b, const MoreGamesCardDef& def) {
  const float width = kScreenWidth - 2 * kMargin;
  GameObject& card = b.Card({.name = "CP_MoreGames",
                             .parent = &def.shell,
                             .layout = Placed{.anchor = kBottom,
                                              .size = {width, kMoreGamesCardHeight},
                                              .offset = {0, kMoreGamesCardBottom}}})
                         .gameObject();
  b.Label(
      {.name = "Title",
       .parent = &card,
       .layout = Placed{.anchor = kTopLeft,
                        .size = {620, kTitleHeight},
                        .offset = {kSpace40, -(kHeaderTop + (kHeaderHeight - kTitleHeight) / 2)}},
       .text = "More games from the makers",
       .align = TextAlign::Left});
  Button& more = b.PillButton({.name = "MoreGamesButton",
                               .parent = &card,
                               .at = {.anchor = kTopRight,
                                      .size = {240, kHeaderHeight},
                                      .offset = {-kSpace40, -kHeaderTop}},
                               .text = "See all"});
  more.onClick.Bind(def.manager, &KestrelManager::MoreGamesButtonSwitch);

  GameObject& scroll = b.Node(
      {.name = "Scroll",
       .parent = &card,
       .layout = Placed{
           .anchor = kBottom, .size = {width, kPromoButtonSize.y}, .offset = {0, kRowBottom}}});
  scroll.AddComponent<platform::RectMask>();
  GameObject& viewport = b.Node({.name = "Viewport", .parent = &scroll, .layout = Filling{}});
  GameObject& row = b.Node({.name = "Row", .parent = &viewport});
  auto& layout = row.AddComponent<platform::HorizontalLayoutGroup>();
  layout.spacing = kSpace24;
  layout.padding = {kSpace24, kSpace24, 0, 0};
  layout.alignment = platform::ChildAlignment::UpperLeft;
  auto& fit = row.AddComponent<platform::ContentSizeFitter>();
  fit.fitWidth = true;
  fit.fitHeight = false;
  auto& view = scroll.AddComponent<platform::ScrollRect>();
  view.horizontal = true;
  view.vertical = false;
  view.content = &row;
  AddPromoPlaceholders(b, row);

  card.SetActive(false);
  return {.card = card, .row = row};
}

}  // namespace kestrel::scenes
