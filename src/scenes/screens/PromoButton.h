// The promotion button: a card with a promoted app's icon (160 px, corners rounded 36 px; a
// neutral placeholder tile while the icon has not arrived) and its name below in caption,
// centred, at most two lines; the whole card takes the tap. The same button shows in the
// ribbon, the end panel's more-games card and the gallery's strip. The promotion panel
// clones the template and addresses its children by index: child 0 holds the icon, whose
// own child 0 carries the image; the name label is the first text in it.
// Until the panel builds, each container holds placeholder tiles of the button's shape.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include <string>

#include "scenes/parts/Builder.h"

namespace kestrel::scenes {

// The tiles a container holds until the buttons are built: a row's worth.
inline constexpr int kPromoPlaceholders = 4;

GameObject& BuildPromoButtonTemplate(Builder& b);

// Placeholder tiles, the shape of a promotion button without an app, as the last children
// of `container`.
void AddPromoPlaceholders(Builder& b, GameObject& container, int count = kPromoPlaceholders);

// A sideways-scrolling row of promotion buttons: "Scroll" (the masked scroll view, a button
// high) / "Viewport" / the row named `rowName`, holding placeholder tiles until the panel
// builds.
struct PromoStripDef {
  GameObject& parent;
  std::string rowName;
  float width = 0;
  float bottomOffset = 0;  // from the parent's bottom edge
  float inset = 0;         // before the first button and after the last
};
struct PromoStrip {
  GameObject& scroll;
  GameObject& row;
};
PromoStrip BuildPromoStrip(Builder& b, const PromoStripDef& def);

}  // namespace kestrel::scenes
