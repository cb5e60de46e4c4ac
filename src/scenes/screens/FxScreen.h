// The FX screen, under the gallery: the FX themselves (one slot each, filling the screen),
// the tutorial shown when one is chosen, the red dot and countdown while it plays, the
// three option buttons, and the end panel. The playback controller (APPManager) on it
// shows and hides these parts.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include "scenes/parts/Builder.h"

namespace kestrel {
class APPManager;
}

namespace kestrel::scenes {

struct FxScreen {
  GameObject& screen;
  APPManager& player;
  // The holder of the FX slots ("FX").
  GameObject& fx;
  GameObject& tutorial;
  GameObject& lookaround;
  // The end panel's Rate us.
  Button& rateUs;
};

FxScreen BuildFxScreen(Builder& b, GameObject& canvas);

}  // namespace kestrel::scenes
