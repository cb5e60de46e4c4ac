// The more-games card that the end of an FX shows below its controls, above the FX screen's
// option row (the application manager's CP_MoreGames; the playback controller shows and
// hides it): a title, "See all" (the ribbon) and a row of promotion buttons that scrolls
// sideways, holding placeholder tiles until the promotion panel fills it.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include "scenes/parts/Builder.h"

namespace kestrel {
class KestrelManager;
}

namespace kestrel::scenes {

struct MoreGamesCardDef {
  GameObject& shell;
  KestrelManager& manager;
};

struct MoreGamesCard {
  GameObject& card;
  // The row of promotion buttons.
  GameObject& row;
};

MoreGamesCard BuildMoreGamesCard(Builder& b, const MoreGamesCardDef& def);

}  // namespace kestrel::scenes
