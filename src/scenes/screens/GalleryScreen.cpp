/*
 * Builds the gallery's canvas object and, as its sibling, the settings button, then binds the
 * click to the launch-scene parts that exist. Menu and manager are tested separately, so the
 * button is built and returned even when both are absent.
 */
#include "scenes/screens/GalleryScreen.h"

#include "app/KestrelManager.h"
#include "platform/core/Log.h"
#include "platform/ui/Layout.h"

namespace kestrel::scenes {

GalleryScreen BuildGalleryScreen(Builder& b, const GalleryScreenDef& def) {
  GameObject& screen =
      b.Node({.name = "GalleryScreen", .parent = &def.canvas, .layout = Filling{}});
  screen.AddComponent<platform::Canvas>();

  // Offset down by (176 - 120) / 2 = 28 px, the gap that centres a kTouch-high control in the top
  // bar.
  Button& settingsButton = b.IconButton({.name = "SettingsButton",
                                         .parent = &def.canvas,
                                         .icon = "icon_settings",
                                         .anchor = kTopRight,
                                         .offset = {-kMargin, -(kTopBar - kTouch) / 2}});
  if (GameObject* menu = def.settings.menu.get()) {
    settingsButton.onClick.BindSetActive(*menu, true);
    if (platform::Tween* slide = def.settings.slide.get())
      settingsButton.onClick.Bind(*slide, &platform::Tween::Restart);
  } else {
    platform::Log::Error(
        "The settings button opens nothing: the launch scene's settings menu is missing");
  }
  // Without a manager the menu still opens.
  if (KestrelManager* manager = def.manager) {
    settingsButton.onClick.Bind(*manager, &KestrelManager::OpenSettings);
    settingsButton.onClick.Bind(*manager, &KestrelManager::SetAppStates, "SETTINGS");
  }
  return {.screen = screen, .settingsButton = settingsButton};
}

}  // namespace kestrel::scenes
