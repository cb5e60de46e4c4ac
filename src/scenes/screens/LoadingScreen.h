// The loading screen: the product name, the app icon and a filling slider over a full-screen
// background, shown by the application manager at creation and hidden by its own timer.
#pragma once

#include "scenes/Builder.h"

namespace kestrel::scenes {

struct LoadingScreen {
  GameObject& canvas;
};

LoadingScreen BuildLoadingScreen(Builder& b, GameObject& shell);

}  // namespace kestrel::scenes
