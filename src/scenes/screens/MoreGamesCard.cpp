#include "scenes/screens/MoreGamesCard.h"

#include "app/KestrelManager.h"

namespace kestrel::scenes {

MoreGamesCard BuildMoreGamesCard(Builder& b, const MoreGamesCardDef& def) {
  GameObject& card = b.Card({.name = "CP_MoreGames",
                             .parent = &def.shell,
                             .layout = Placed{.anchor = kBottom,
                                              .size = {kScreenWidth - 2 * kMargin, 200},
                                              .offset = {0, kOptionRowTop + kSpace40}}})
                         .gameObject();
  b.Label({.name = "Title",
           .parent = &card,
           .layout = Placed{.anchor = kLeft, .size = {620, 64}, .offset = {kSpace40, 0}},
           .text = "More games from the makers",
           .align = TextAlign::Left});
  Button& more =
      b.PillButton({.name = "MoreGamesButton",
                    .parent = &card,
                    .at = {.anchor = kRight, .size = {240, 100}, .offset = {-kSpace40, 0}},
                    .text = "See all"});
  more.onClick.Bind(def.manager, &KestrelManager::MoreGamesButtonSwitch);
  card.SetActive(false);
  return {.card = card};
}

}  // namespace kestrel::scenes
