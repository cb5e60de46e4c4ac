// The gallery template that the gallery manager clones, with the templates its build clones
// into the scroll content: the FX card (button), the section grid, the divider heading and
// the promotion panel. The gallery addresses the card's children by index: child 0 holds
// the picture (its child 0 carries the image), child 1 is the number label, children 2 to
// 5 are overlays an open item keeps hidden.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include <string>

#include "scenes/parts/Builder.h"

namespace kestrel {
class KestrelManager;
}

namespace kestrel::scenes {

struct GalleryTemplateDef {
  std::string productName{};
  // The top bar's more-games button opens its ribbon; none: the bar has no such button.
  KestrelManager* manager = nullptr;
};

struct GalleryTemplate {
  GameObject& gallery;
};

GalleryTemplate BuildGalleryTemplate(Builder& b, const GalleryTemplateDef& def);

}  // namespace kestrel::scenes
