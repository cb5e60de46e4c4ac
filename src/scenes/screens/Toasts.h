// The toasts, above every other screen: the toast template (a pill 64 px above the bottom
// edge, fading in and out, stacking upwards when several are up) and the PopMessage that
// shows copies of it.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include "scenes/parts/Builder.h"

namespace kestrel::scenes {

struct Toasts {
  GameObject& canvas;
  GameObject& toastTemplate;
};

Toasts BuildToasts(Builder& b);

}  // namespace kestrel::scenes
