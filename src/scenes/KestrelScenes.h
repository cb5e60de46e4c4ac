// The scene set-up: which objects exist in the launch scene (0) and the main scene (1),
// their layout, and which control calls which operation. The only place that knows
// every subsystem.
#pragma once

#include <functional>

#include "model/KestrelConfig.h"

namespace kestrel {

namespace platform {
class Engine;
}

struct SceneContent {
  KestrelConfigRef config;
  Settings settings;
  // Called before the main scene is built (the host gives the clip records their sounds).
  std::function<void()> beforeMainScene;
  // Whether the frame-rate overlay (Fps) is shown, from launch on.
  bool showFrameRate = false;
};

// Registers the builders of scene 0 and scene 1.
void RegisterKestrelScenes(platform::Engine& engine, const SceneContent& content);

}  // namespace kestrel
