// Aurora: the northern lights over dark mountains, built from user-interface objects. A
// night sky fading from near black to deep blue with a faint green glow low down, a few
// still stars, and three curtains of light (violet-topped at the back, green in the middle,
// teal in front) that fold slowly and shimmer: each curtain is a row of narrow tiles whose
// rays `TextMove` scrolls sideways (faster with the speed), laid along a curve that drifts
// on FX time (faster with the speed). The rays keep their light and dark parts close, so
// nothing flashes; the curtains cover a modest share of the screen, as blending is dear
// (and are drawn at full opacity: a tinted blend costs the software renderer three times as
// much as a plain one).
#pragma once

#include <string_view>

#include "fx/FxPlayback.h"
#include "platform/core/Component.h"
#include "platform/core/Handle.h"

namespace kestrel {

namespace platform {
class Engine;
class GameObject;
}  // namespace platform

void BuildAurora(platform::Engine& engine, platform::GameObject& slot);

// Lays the tiles that are its object's children along a slowly drifting fold: the
// curtain's shape. It only moves its own children, and only up and down.
class AuroraCurtain : public platform::ComponentOf<AuroraCurtain> {
 public:
  static constexpr std::string_view kTypeName = "AuroraCurtain";

  float baseline = 1100;   // the curtain's lower edge, in logical pixels from the bottom
  float fold = 60;         // how far the fold lifts and lowers it
  float foldLength = 1200; // logical pixels from one fold to the next
  float foldPeriod = 20;   // FX seconds for a fold to travel its own length
  float phase = 0;         // radians into the fold at FX time 0

  void Awake() override;
  void Update() override;

 private:
  platform::Ref<FxPlayback> playback_;  // found at Awake
  double fxTime_ = 0;
};

}  // namespace kestrel
