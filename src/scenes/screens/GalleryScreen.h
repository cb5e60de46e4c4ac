// The gallery screen, above the FX screen: the canvas the gallery manager clones galleries
// into, and the settings button over the top bar, which opens the launch scene's settings.
// Built once, when the main scene loads; it wires only to the launch-scene parts it is
// given and looks nothing up.
#pragma once

#include "scenes/parts/Builder.h"
#include "scenes/screens/SettingsMenu.h"

namespace kestrel {
class KestrelManager;
}

namespace kestrel::scenes {

struct GalleryScreenDef {
  GameObject& canvas;
  // From the launch scene; parts that are gone are logged and left unwired.
  const SettingsMenu& settings;
  KestrelManager* manager = nullptr;
};

struct GalleryScreen {
  GameObject& screen;
  Button& settingsButton;
};

GalleryScreen BuildGalleryScreen(Builder& b, const GalleryScreenDef& def);

}  // namespace kestrel::scenes
