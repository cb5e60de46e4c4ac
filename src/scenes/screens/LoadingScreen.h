// The loading screen: the product name, the app icon and a filling slider over a full-screen
// background, shown by the application manager at creation and hidden by its own timer.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include "scenes/parts/Builder.h"

namespace kestrel::scenes {

struct LoadingScreen {
  GameObject& canvas;
};

LoadingScreen BuildLoadingScreen(Builder& b, GameObject& shell);

}  // namespace kestrel::scenes
