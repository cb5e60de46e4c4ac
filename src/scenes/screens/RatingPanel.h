// The application manager's rating panel: a centred card over a scrim with five stars, a
// link to the store page and "Not now". The settings' Rate us row opens it.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include <string>

#include "scenes/parts/Builder.h"

namespace kestrel {
class KestrelManager;
}

namespace kestrel::scenes {

struct RatingPanelDef {
  GameObject& shell;
  KestrelManager& manager;
  std::string productName{};
  // The control that opens the panel (the settings' Rate us row); none: nothing opens it.
  Button* openedBy = nullptr;
};

struct RatingPanel {
  GameObject& panel;
};

RatingPanel BuildRatingPanel(Builder& b, const RatingPanelDef& def);

}  // namespace kestrel::scenes
