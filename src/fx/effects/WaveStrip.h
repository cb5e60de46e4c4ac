// Wave Strip: an ocean at dusk built from user-interface objects. A sky fading from deep
// indigo to warm peach, a low sun that sinks to the sea and rises again, thin clouds
// drifting by, and six bands of waves rolling sideways: the far ones small, pale and slow,
// the near ones large, deep blue and faster. Each band is a row of textured tiles that
// `TextMove` scrolls, so the waves roll faster as the speed rises (a wave length a second
// at speed 1, ten at speed 10); the swell, the clouds and the sun move on FX time, which
// also quickens with the speed. Nothing in it flashes: the wave textures keep their light
// and dark parts close, and the crests that cross the sky cover a small part of the screen.
#pragma once

#include <string_view>

#include "fx/FxPlayback.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildWaveStrip(platform::Engine& engine, platform::GameObject& slot);

// Moves its own object about the place it was put, on FX time: a slow swing (the swell
// lifting a band of waves, the sun going down and up again) and a steady drift to the left
// that comes round again after `wrapWidth` (a cloud). It touches nothing but its own
// object's position.
class DuskMotion : public platform::ComponentOf<DuskMotion> {
 public:
  static constexpr std::string_view kTypeName = "DuskMotion";

  platform::Vector2 home;   // the anchored position it swings and drifts from
  platform::Vector2 swing;  // how far it goes each way from home
  float period = 8;         // FX seconds of one swing
  float phase = 0;          // radians into its swing at FX time 0
  float drift = 0;          // logical pixels per FX second, leftwards
  float wrapWidth = 0;      // how far it drifts before it comes round; 0: it does not drift

  void Awake() override;
  void Update() override;

 private:
  platform::Ref<FxPlayback> playback_;  // found at Awake
  double fxTime_ = 0;
};

}  // namespace kestrel
