// The ribbon: a card of the maker's other apps that slides in from the right edge, under
// the gallery's top bar, and out again (the application manager plays its slide). Its strip
// of promotion buttons scrolls sideways; it holds placeholder tiles until the promotion
// panel fills it.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include "scenes/parts/Builder.h"

namespace kestrel {
class KestrelManager;
}

namespace kestrel::scenes {

struct RibbonDef {
  GameObject& shell;
  KestrelManager& manager;
};

struct Ribbon {
  GameObject& ribbon;
  // The row of promotion buttons: the content of `scroll`.
  GameObject& strip;
  // Carries the strip's horizontal scroll view.
  GameObject& scroll;
};

Ribbon BuildRibbon(Builder& b, const RibbonDef& def);

}  // namespace kestrel::scenes
