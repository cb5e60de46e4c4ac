/*
 * Builds the card from two independently placed parts: a header hung from the card's top edge,
 * with the title and the button, and a promotion strip standing on its bottom edge. The card's
 * fixed height has to make the two meet with the right gap. The strip comes from BuildPromoStrip
 * already filled with tiles; the finished card is switched off, and the caller gets references to
 * it and to the strip's row.
 */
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
// Header and row are placed from opposite edges, so a change to one height alone would make them
// overlap or drift apart; this stops the build instead.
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
  // Centres the title on the button: (100 - 64) / 2 = 18 below the header's top, so it starts 50
  // below the card's edge and both centre at 82.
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

  GameObject& row = BuildPromoStrip(b, {.parent = card,
                                        .rowName = "Row",
                                        .width = width,
                                        .bottomOffset = kRowBottom,
                                        .inset = kSpace24})
                        .row;

  card.SetActive(false);
  return {.card = card, .row = row};
}

}  // namespace kestrel::scenes
