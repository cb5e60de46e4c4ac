// The settings menu: a sheet that slides up over a dimmed backdrop, with the app's header
// (PanelSettings) and one row a setting: Sound, Theme (the round theme button), Rate us,
// Share, More games, Privacy policy. A tap on the backdrop or the close button closes it.
// Built once, when its scene loads; it looks nothing up and keeps no state of its own.
#pragma once

#include <string>

#include "platform/core/Handle.h"
#include "scenes/parts/Builder.h"

namespace kestrel {
class KestrelManager;
}

namespace kestrel::platform {
class Tween;
}

namespace kestrel::scenes {

struct SettingsMenuDef {
  GameObject& shell;
  KestrelManager& manager;
  // Under the product name in the header ("Version 0.1.0"); empty: nothing.
  std::string version{};
};

// The parts that the main scene wires to its audio manager, theme switcher and settings
// button. Weak: they read empty once the launch scene's objects are gone.
struct SettingsMenu {
  platform::ObjectRef menu;
  // The sheet's slide up, which the settings button restarts.
  platform::Ref<platform::Tween> slide;
  platform::Ref<Button> soundRow;
  platform::Ref<Image> soundIcon;
  platform::Ref<Button> themeRow;
  platform::Ref<Button> themeButton;
  platform::Ref<Image> themeCircle;
  platform::Ref<Image> themeIcon;
  platform::Ref<Text> themeLabel;
  platform::Ref<Button> rateRow;
  platform::Ref<Button> shareRow;
};

SettingsMenu BuildSettingsMenu(Builder& b, const SettingsMenuDef& def);

}  // namespace kestrel::scenes
